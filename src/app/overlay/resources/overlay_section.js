const IS_COMBINED = false;
const IS_PLAYER = SIDE === 'player' || SIDE === 'player1';

function applySettings() {
  if (!overlaySettings) return;
  const panel = document.getElementById(IS_PLAYER ? 'playerPanel' : 'opponentPanel');
  if (IS_PLAYER) paint(panel, overlaySettings.player1BackgroundColor, overlaySettings.player1TextColor);
  else paint(panel, overlaySettings.player2BackgroundColor, overlaySettings.player2TextColor);
  const root = document.documentElement;
  root.style.setProperty('--font-family', overlaySettings.fontFamily);
  root.style.setProperty('--scale-factor', Number(overlaySettings.scaleFactor) || 1.0);
  setSizes([['title', 28], ['section', 20], ['unit', 20], ['unit-expanded', 22], ['sub-selection', 11], ['used-item', 13],
    ['weapon-status', 14], ['weapon-status-expanded', 15], ['skull-icon', 16], ['killed-section-title', 18],
    ['profile-type-header', 20], ['profile-item', 14], ['stratagem', 16], ['stratagem-detail', 15], ['rule', 16],
    ['rule-detail', 15], ['profile-title', 18], ['profile-content', 14], ['notes', 18], ['counter', 14]]);
}

function renderSection(list) {
  if (SECTION === 'title') return renderHeader(list);
  if (SECTION === 'rules') return renderArmyRules(list) + renderDetachmentRules(list) + renderStratagems(list);
  if (SECTION === 'units') return renderUnits(list) + renderKilled(list);
  return '';
}

async function updateOverlay() {
  if (!overlaySettings) { setTimeout(updateOverlay, 100); return; }
  try {
    const response = await fetch(STATE_URL);
    if (!response.ok) throw new Error('status ' + response.status);
    const state = await response.json();
    const list = IS_PLAYER ? state.playerList : state.opponentList;
    const panel = document.getElementById(IS_PLAYER ? 'playerPanel' : 'opponentPanel');
    if (!list) { panel.innerHTML = ''; return; }
    panel.innerHTML = renderSection(list);
    applySettings();
  } catch (error) {
    console.error('Overlay update error:', error);
  }
}

loadSettings();
setInterval(loadSettings, 2000);
setInterval(updateOverlay, 500);
