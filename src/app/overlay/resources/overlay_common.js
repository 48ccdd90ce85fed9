const STATE_URL = 'http://127.0.0.1:PORT_PLACEHOLDER/api/state';
const SETTINGS_URL = 'http://127.0.0.1:PORT_PLACEHOLDER/api/settings';
const LOGO_URL = 'http://127.0.0.1:PORT_PLACEHOLDER/logo-overlay.png?v=LOGO_VERSION_PLACEHOLDER';
let overlaySettings = null;

function escapeHtml(text) {
  if (text === null || text === undefined) return '';
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}

function formatRichText(text) {
  if (text === null || text === undefined) return '';
  let out = escapeHtml(text);
  out = out.replace(/(?:\*\*\^\^|\^\^\*\*)([^*^]+?)(?:\^\^\*\*|\*\*\^\^)/g, (m, run) => '<strong>' + run.toUpperCase() + '</strong>');
  out = out.replace(/\[\^\^([^\]]+?)\^\^\]/g, '<strong>$1</strong>');
  out = out.replace(/\*\*([^*]+?)\*\*/g, '<strong>$1</strong>');
  out = out.replace(/\^\^([^^]+?)\^\^/g, (m, run) => run.toUpperCase());
  out = out.replace(/_([^_]+?)_/g, '<em>$1</em>');
  if (IS_COMBINED) out = out.replace(/■/g, '<br><br>');
  out = out.replace(/(\d+\+:)/g, '<br><br><strong>$1</strong>');
  return out;
}

function usable(value) {
  if (value === null || value === undefined) return false;
  const t = String(value).trim();
  return t !== '' && t !== '-';
}

function keywordTags(profile) {
  const chars = profile.characteristics || [];
  const kw = chars.find(c => c.name === 'Keywords');
  if (!kw || !usable(kw.value)) return '';
  const parts = String(kw.value).split(', ').map(p => p.trim()).filter(p => p !== '' && p !== '-');
  if (parts.length === 0) return '';
  return '<span class="profile-keywords">' + parts.map(p => '<span class="keyword-tag">' + escapeHtml(p) + '</span>').join('') + '</span>';
}

function shownName(title, profile, modelCount, profileCount) {
  let name = profile.name || '';
  if (title === 'Unit Profiles') {
    if (profile.count === 1 && modelCount > 1 && profileCount === 1) return name + ' (x' + modelCount + ')';
    if (profile.count > 1) return name + ' (x' + profile.count + ')';
    return name;
  }
  if (title === 'Other Profiles' && profile.typeName === 'Abilities') return name;
  if (profile.count > 1) return name + ' (x' + profile.count + ')';
  return name;
}

const SKILL_NAMES = ['BS', 'Ballistic Skill', 'WS', 'Weapon Skill'];

function renderProfileTable(title, profiles, modelCount) {
  if (!profiles || profiles.length === 0) return '';
  const first = profiles[0];
  let columns = (first.characteristics || [])
    .filter(c => usable(c.value) && c.name !== 'Keywords' && c.name !== 'Description')
    .map(c => c.name);
  if (title === 'Weapon Profiles' && columns.some(c => SKILL_NAMES.includes(c))) {
    columns = columns.filter(c => !SKILL_NAMES.includes(c));
    const a = columns.indexOf('A');
    const s = columns.indexOf('S');
    if (a >= 0) columns.splice(a + 1, 0, 'BS/WS');
    else if (s >= 0) columns.splice(s, 0, 'BS/WS');
    else columns.push('BS/WS');
  }
  columns = columns.filter((c, i) => columns.indexOf(c) === i);
  const withHeaders = title !== 'Other Profiles' && columns.length > 0;
  const bsClass = (c) => (IS_COMBINED && c === 'BS/WS') ? ' class="bs-ws-column"' : '';
  const valueOf = (profile, column) => {
    const chars = profile.characteristics || [];
    if (column === 'BS/WS') {
      const bs = chars.find(c => (c.name === 'BS' || c.name === 'Ballistic Skill') && usable(c.value));
      if (bs) return bs.value;
      const ws = chars.find(c => (c.name === 'WS' || c.name === 'Weapon Skill') && usable(c.value));
      return ws ? ws.value : '-';
    }
    const c = chars.find(ch => ch.name === column);
    return c && usable(c.value) ? c.value : '-';
  };
  let html = '<div class="profile-table">';
  if (withHeaders) {
    html += '<table class="profile-table-content"><thead><tr><th>Name</th>' +
      columns.map(c => '<th' + bsClass(c) + '>' + escapeHtml(c) + '</th>').join('') + '</tr></thead><tbody>';
    for (const p of profiles) {
      const name = shownName(title, p, modelCount, profiles.length);
      html += '<tr><td><strong>' + escapeHtml(name) + '</strong>' + (title === 'Weapon Profiles' ? keywordTags(p) : '') + '</td>' +
        columns.map(c => '<td' + bsClass(c) + '>' + formatRichText(valueOf(p, c)) + '</td>').join('') + '</tr>';
    }
    html += '</tbody></table>';
  } else {
    html += '<div class="profile-list">';
    let lastType = null;
    for (const p of profiles) {
      if (title === 'Other Profiles' && p.typeName !== 'Abilities' && p.typeName !== lastType) {
        html += '<div class="profile-type-header">' + escapeHtml(p.typeName) + '</div>';
        lastType = p.typeName;
      }
      const name = shownName(title, p, modelCount, profiles.length);
      html += '<div class="profile-item">';
      if (title === 'Weapon Profiles' && !IS_COMBINED) {
        html += '<div class="profile-item-name">' + escapeHtml(name) + keywordTags(p) + '</div>';
      } else {
        html += '<div class="profile-item-name">' + escapeHtml(name) + '</div>';
        if (title === 'Weapon Profiles') html += keywordTags(p);
      }
      if (title === 'Other Profiles') {
        const d = (p.characteristics || []).find(c => c.name === 'Description');
        if (d) html += '<div class="profile-item-description">' + formatRichText(d.value) + '</div>';
      }
      html += '</div>';
    }
    html += '</div>';
  }
  return html + '</div>';
}

function renderUnit(unit, killed) {
  const expanded = IS_COMBINED ? !!unit.expanded : unit.expanded === true;
  let html = '<div class="unit-card' + (expanded ? ' expanded' : '') + (killed ? ' killed' : '') + '">';
  html += '<div class="unit-name">' + escapeHtml(unit.name) + '</div>';
  if (!expanded) {
    console.log('Rendering collapsed unit:', unit.name, unit.expanded, unit.usedWeapons, unit.usedAbilities);
    const lines = (list) => (list || []).filter(e => e && String(e).trim() !== '');
    const weapons = lines(unit.usedWeapons);
    const abilities = lines(unit.usedAbilities);
    if (weapons.length) html += '<div class="used-items">' + weapons.map(w => '<div class="used-item">• ' + escapeHtml(w) + '</div>').join('') + '</div>';
    if (abilities.length) html += '<div class="used-items">' + abilities.map(a => '<div class="used-item">• ' + escapeHtml(a) + '</div>').join('') + '</div>';
    return html + '</div>';
  }
  html += '<div class="unit-expanded">';
  if (unit.unitProfiles && unit.unitProfiles.length) html += renderProfileTable('Unit Profiles', unit.unitProfiles, unit.selectionModelCount);
  if (unit.weaponProfiles && unit.weaponProfiles.length) html += renderProfileTable('Weapon Profiles', unit.weaponProfiles);
  if (unit.otherProfiles && unit.otherProfiles.length) html += renderProfileTable('Other Profiles', unit.otherProfiles);
  if (unit.notes) {
    html += '<div class="notes-section"><div class="notes-title">Notes</div><div class="notes-content">' +
      (IS_COMBINED ? escapeHtml(unit.notes) : formatRichText(unit.notes)) + '</div></div>';
  }
  const counters = unit.counters ? Object.entries(unit.counters) : [];
  if (counters.length) {
    html += '<div class="counters-section"><div class="counters-title">Counters</div>';
    for (const [name, value] of counters) {
      const cut = name.includes(' (') ? name.substring(0, name.lastIndexOf(' (')) : name;
      html += '<div class="counter-item"><span class="counter-name">' + escapeHtml(cut) + ':</span> <span class="counter-value">' +
        escapeHtml(value) + '</span></div>';
    }
    html += '</div>';
  }
  const abilities = (unit.abilities || []).filter(a => a && String(a).trim() !== '');
  const keywords = (unit.keywords || []).filter(k => k && String(k).trim() !== '');
  const groups = (unit.keywordGroups || []).filter(g => g && g.keywords && g.keywords.length);
  if (abilities.length || keywords.length || groups.length) {
    html += '<div class="abilities-keywords-section"><div class="abilities-keywords-wrap">' +
      abilities.map(a => '<span class="ability-chip">' + escapeHtml(a) + '</span>').join('') +
      keywords.map(k => '<span class="keyword-chip">' + escapeHtml(k) + '</span>').join('') + '</div>';
    for (const g of groups) {
      html += '<div class="keyword-group-label">' + escapeHtml(g.label) + '</div><div class="abilities-keywords-wrap">' +
        g.keywords.map(k => '<span class="keyword-chip">' + escapeHtml(k) + '</span>').join('') + '</div>';
    }
    html += '</div>';
  }
  return html + '</div></div>';
}

function renderStratagem(s) {
  let html = '<div class="stratagem-card"><div class="stratagem-name">' + escapeHtml(s.name) +
    '<span class="stratagem-cp">' + escapeHtml(s.cpCost) + ' CP</span></div>';
  const line = (label, text) => text ? '<div class="stratagem-detail"><strong>' + label + '</strong> ' + formatRichText(text) + '</div>' : '';
  html += line('When:', s.whenRules) + line('Target:', s.targetRules) + line('Effect:', s.effectRules);
  if (s.secondaryEffect) {
    const extra = s.secondaryEffectAdditionalCpCost ? ' (+' + s.secondaryEffectAdditionalCpCost + ' CP)' : '';
    html += line('Secondary Effect' + extra + ':', s.secondaryEffect);
  }
  html += line('Restrictions:', s.restrictionRules);
  return html + '</div>';
}

function renderRuleCard(rule) {
  return '<div class="rule-card"><div class="rule-name">' + escapeHtml(rule.name) + '</div><div class="rule-description">' +
    formatRichText(rule.description) + '</div></div>';
}

function renderHeader(list) {
  return '<div class="list-header"><div class="list-header-content"><div class="list-title">' +
    escapeHtml(list.name || 'Unknown List') + '</div>' +
    (list.detachmentName ? '<div class="detachment-name">' + escapeHtml(list.detachmentName) + '</div>' : '') +
    '</div><img class="list-header-logo" src="' + LOGO_URL + '" alt="Tallyhorn"></div>';
}

function renderArmyRules(list) {
  if (!list.armyRulesExpanded || !Array.isArray(list.armyRules) || list.armyRules.length === 0) return '';
  return '<div class="section"><div class="section-title">Army Rules</div>' + list.armyRules.map(renderRuleCard).join('') + '</div>';
}

function renderDetachmentRules(list) {
  if (!list.detachmentRulesExpanded) return '';
  const groups = (list.detachments || []).filter(d => d.rules && d.rules.length);
  if (groups.length === 0) return '';
  let html = '<div class="section"><div class="section-title detachment-rules-title">Detachment Rules</div>';
  for (const g of groups) {
    if (groups.length >= 2) html += '<div class="detachment-name">' + escapeHtml(g.name) + '</div>';
    html += g.rules.map(renderRuleCard).join('');
  }
  return html + '</div>';
}

function renderStratagems(list) {
  if (!list.stratagems || list.stratagems.length === 0) return '';
  return '<div class="section"><div class="section-title">Stratagems</div>' + list.stratagems.map(renderStratagem).join('') + '</div>';
}

function renderUnits(list) {
  if (!list.units || list.units.length === 0) return '';
  return '<div class="section"><div class="section-title">Units</div>' + list.units.map(u => renderUnit(u, false)).join('') + '</div>';
}

function renderKilled(list) {
  if (!list.killedUnits || list.killedUnits.length === 0) return '';
  return '<div class="killed-section"><div class="killed-section-title"><span class="skull-icon">💀</span> Killed Units</div>' +
    list.killedUnits.map(u => renderUnit(u, true)).join('') + '</div>';
}

function paint(panel, bg, fg) {
  if (!panel) return;
  const all = [panel, ...panel.querySelectorAll('*')];
  for (const el of all) {
    el.style.setProperty('--bg-color', bg);
    el.style.setProperty('--text-color', fg);
  }
}

function setSizes(names) {
  const root = document.documentElement;
  const base = Number(overlaySettings.baseFontSize) || 1.0;
  const scale = Number(overlaySettings.scaleFactor) || 1.0;
  for (const [name, size] of names) root.style.setProperty('--font-size-' + name, (size * base * scale) + 'px');
}

async function loadSettings() {
  try {
    const response = await fetch(SETTINGS_URL);
    const settings = await response.json();
    const changed = overlaySettings === null || JSON.stringify(overlaySettings) !== JSON.stringify(settings);
    overlaySettings = settings;
    if (changed) {
      applySettings();
      if (!IS_COMBINED) updateOverlay();
    }
  } catch (error) {
    console.error('Error loading settings:', error);
  }
}
