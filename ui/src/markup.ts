// Static markup of the pages. The build writes the first paints into the stored documents,
// and the pages use the same strings when they are drawn in place, so there is one copy.
import { ROLES } from './config/logic';

const roleTiles = ROLES.map(
  (role) =>
    `<label class="option"><input type="radio" name="env" value="${role.key}"><span>${role.label}</span></label>`,
).join('');

export const configMarkup = `<div class="container-center"><div class="card wide">\
<h1 class="title">选择配置</h1>\
<div class="section-label">选择角色</div>\
<div class="options options-flat">${roleTiles}</div>\
<div class="section"><label class="section-label" for="version-select">选择版本</label>\
<select id="version-select" class="select" disabled><option value="">无可用版本</option></select></div>\
<div class="section"><label class="section-label" for="port-select">选择串口</label>\
<div class="port-row"><select id="port-select" class="select"><option value="">请选择串口</option></select>\
<button type="button" id="refresh-ports" class="button">刷新</button></div></div>\
<div class="toggle-row"><input type="checkbox" id="toggle-littlefs">\
<label for="toggle-littlefs">是否烧录 LittleFS（默认关闭）</label></div>\
<div class="actions config-actions"><button type="button" id="factory" class="button" disabled>批量烧录</button>\
<button type="button" id="confirm" class="button primary" disabled>确定</button></div>\
</div></div>`;

export const loadingMarkup = `<div class="container-center"><div class="card">加载中...</div></div>`;

// The flash page's frame; its texts are filled in as text nodes, never as markup.
export const syncMarkup = `<div class="container-center sync-container">\
<div class="card wide sync-card">\
<div class="sync-header"><button type="button" id="back" class="button">返回</button>\
<h1 class="title">参数同步</h1></div>\
<div class="summary" id="summary"></div>\
<div class="progress sync-progress"><div class="bar" id="bar"></div></div>\
<div class="status" id="status"></div>\
<div class="result" id="result" hidden></div>\
<div class="actions sync-actions"><button type="button" id="start" class="button primary">开始神经网络参数同步</button></div>\
</div></div>`;

// The factory page's frame; port boxes and rows are added by its script, texts as text nodes.
export const factoryMarkup = `<div class="container-center factory-container">\
<div class="card wide factory-card">\
<div class="page-header"><button type="button" id="back" class="button">返回</button>\
<h1 class="title">批量烧录</h1></div>\
<div class="summary" id="summary"></div>\
<div class="ports-head"><span class="section-label">选择串口</span>\
<label class="check"><input type="checkbox" id="select-all">全选</label>\
<button type="button" id="refresh-ports" class="button">刷新</button></div>\
<div class="port-checks" id="port-checks"><div class="empty">未发现串口</div></div>\
<div class="batch-controls"><label class="check"><input type="checkbox" id="auto-flash">插入即烧录</label>\
<div class="actions"><button type="button" id="start-all" class="button primary" disabled>全部开始</button>\
<button type="button" id="stop-all" class="button" disabled>全部停止</button>\
<button type="button" id="retry-failed" class="button" disabled>仅重试失败</button></div></div>\
<div class="batch-rows" id="batch-rows"><div class="empty">勾选串口后点击“全部开始”</div></div>\
</div></div>`;

export const notFoundMarkup = `<div class="not-found"><h1>404</h1><h2>This page could not be found.</h2></div>`;

// First paint of each stored document, by file name.
export const firstPaint: Record<string, string> = {
  'index.html': configMarkup,
  'sync.html': loadingMarkup,
  'factory.html': loadingMarkup,
  'flash.html': '',
  '404.html': notFoundMarkup,
};
