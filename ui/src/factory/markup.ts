// The factory page's frame; port boxes and rows are added by its script, texts as text nodes.
import { jobMarkup } from '../job/view';

export const factoryMarkup = `<div class="container-center factory-container">\
<main class="card factory-card">\
<div class="page-header"><button type="button" id="back" class="button">返回</button>\
<h1 class="title">批量烧录</h1><div class="summary" id="summary"></div></div>\
<div class="leave-ask" id="leave-ask" role="alertdialog" aria-labelledby="leave-text" hidden>\
<span id="leave-text"></span><button type="button" id="leave-stay" class="button primary">留下</button>\
<button type="button" id="leave-go" class="button">离开</button></div>\
<div class="tally-line"><div class="tally" id="tally" role="status"></div>\
<div class="day-record"><span id="today"></span>\
<button type="button" id="open-log" class="button">打开记录文件夹</button></div></div>\
<div class="per-board" id="per-board" hidden><div class="csv-pick"><label class="csv-field"><span>CSV 文件</span>\
<input type="text" id="values-csv" spellcheck="false" autocomplete="off"></label>\
<button type="button" id="choose-csv" class="button">选择…</button></div>\
<span class="per-board-status" id="per-board-status"></span>\
<span class="exhausted" id="exhausted" role="alert" hidden></span></div>\
<div class="ports-head"><span class="section-label" id="ports-label">选择串口</span>\
<label class="check"><input type="checkbox" id="select-all">全选</label>\
<button type="button" id="refresh-ports" class="button">刷新</button></div>\
<div class="port-checks" id="port-checks" role="group" aria-labelledby="ports-label"><div class="empty">未发现串口</div></div>\
<div class="other-ports" id="other-ports" hidden><span class="other-label">其他串口（非 USB）</span>\
<div class="port-checks" id="other-checks"></div></div>\
<div class="batch-controls"><label class="check"><input type="checkbox" id="auto-flash">插入即烧录</label>\
<span class="auto-status" id="auto-status" hidden></span>\
<div class="actions"><button type="button" id="start-all" class="button primary" disabled>全部开始</button>\
<button type="button" id="stop-all" class="button" disabled>全部停止</button>\
<button type="button" id="retry-failed" class="button" disabled>仅重试失败</button></div></div>\
<div class="batch-rows" id="batch-rows"><div class="empty">勾选串口后点击“全部开始”</div></div>\
</main></div>`;

// One row of the batch: the port on top, then the job as the flash page shows it.
export const rowMarkup = `<div class="row-head"><span class="row-label"></span>\
<span class="unplugged" hidden>已拔出</span></div>${jobMarkup}`;
