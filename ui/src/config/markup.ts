// The configuration page's frame, also its document's first paint: nothing chosen yet.
import { DEFAULT_FLASHER, FLASHERS } from '../flasher';
import { ROLES } from '../roles';
import { confirmHint } from './logic';

const roleTiles = ROLES.map(
  (role) =>
    `<label class="option"><input type="radio" name="env" value="${role.key}"><span>${role.label}</span></label>`,
).join('');

const flasherChoices = FLASHERS.map(
  (flasher) =>
    `<label class="check"><input type="radio" name="flasher" value="${flasher.key}"${
      flasher.key === DEFAULT_FLASHER ? ' checked' : ''
    }>${flasher.label}</label>`,
).join('');

export const configMarkup = `<div class="container-center"><div class="card wide">\
<h1 class="title">选择配置</h1>\
<div class="section-label" id="role-label">选择角色</div>\
<div class="options options-flat" role="radiogroup" aria-labelledby="role-label">${roleTiles}</div>\
<div class="section"><label class="section-label" for="version-select">选择版本</label>\
<select id="version-select" class="select" disabled><option value="">无可用版本</option></select></div>\
<div class="section"><label class="section-label" for="port-select">选择串口</label>\
<div class="port-row"><select id="port-select" class="select"><option value="">请选择串口</option></select>\
<button type="button" id="refresh-ports" class="button">刷新</button></div>\
<div class="port-note" id="port-note" role="status"></div></div>\
<div class="toggle-row"><input type="checkbox" id="toggle-littlefs">\
<label for="toggle-littlefs">是否烧录 LittleFS（默认关闭）</label>\
<span class="toggle-note" id="littlefs-note" hidden></span></div>\
<div class="flasher-row" role="radiogroup" aria-labelledby="flasher-label">\
<span class="section-label" id="flasher-label">烧录方式</span>${flasherChoices}</div>\
<div class="actions config-actions"><button type="button" id="factory" class="button" disabled>批量烧录</button>\
<button type="button" id="confirm" class="button primary" disabled aria-describedby="confirm-hint">确定</button></div>\
<div class="hint" id="confirm-hint">${confirmHint({ role: null, version: '', port: '', includeLittleFS: false, packages: [] })}</div>\
</div></div>`;
