const IS_COMBINED = true;

function applySettings() {
  if (!overlaySettings) return;
  paint(document.getElementById('playerPanel'), overlaySettings.player1BackgroundColor, overlaySettings.player1TextColor);
  paint(document.getElementById('opponentPanel'), overlaySettings.player2BackgroundColor, overlaySettings.player2TextColor);
  const root = document.documentElement;
  root.style.setProperty('--font-family', overlaySettings.fontFamily);
  root.style.setProperty('--scale-factor', Number(overlaySettings.scaleFactor) || 1.0);
  root.style.setProperty('--font-size-base', overlaySettings.baseFontSize);
  setSizes([['title', 28], ['detachment', 22], ['section', 20], ['unit', 20], ['unit-expanded', 22], ['stratagem', 16],
    ['stratagem-detail', 15], ['rule', 16], ['rule-detail', 15], ['profile-title', 18], ['profile-content', 14],
    ['notes', 18], ['counter', 14]]);
}

function renderList(panel, list) {
  if (!overlaySettings) { panel.innerHTML = ''; return; }
  let html = '';
  if (overlaySettings.showTitle) html += renderHeader(list);
  if (overlaySettings.showRules) html += renderArmyRules(list) + renderDetachmentRules(list);
  if (overlaySettings.showStratagems) html += renderStratagems(list);
  if (overlaySettings.showAliveUnits) html += renderUnits(list);
  if (overlaySettings.showKilledUnits) html += renderKilled(list);
  panel.innerHTML = html;
}

function renderPlayerList(list) {
  const panel = document.getElementById('playerPanel');
  if (!list) { panel.innerHTML = '<div class="empty-state">No player list loaded</div>'; return; }
  renderList(panel, list);
}

function renderOpponentList(list) {
  const panel = document.getElementById('opponentPanel');
  if (!list) { panel.innerHTML = '<div class="empty-state">No opponent list loaded</div>'; return; }
  renderList(panel, list);
}

async function updateOverlay() {
  try {
    const response = await fetch(STATE_URL);
    if (response.status === 204) {
      renderPlayerList(null);
      renderOpponentList(null);
      return;
    }
    if (!response.ok) throw new Error('status ' + response.status);
    const state = await response.json();
    renderPlayerList(state.playerList);
    renderOpponentList(state.opponentList);
    applySettings();
  } catch (error) {
    console.error('Overlay update error:', error);
  }
}

loadSettings();
setInterval(loadSettings, 2000);
setInterval(updateOverlay, 500);
updateOverlay();
