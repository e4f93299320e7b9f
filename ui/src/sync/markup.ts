// The flash page's frame; its texts are filled in as text nodes, never as markup.
import { jobMarkup } from '../job/view';

export const syncMarkup = `<div class="container-center sync-container">\
<main class="card wide sync-card">\
<div class="page-header"><button type="button" id="back" class="button">返回</button>\
<h1 class="title">参数同步</h1></div>\
<div class="summary" id="summary"></div>\
<div class="job sync-job" id="job">${jobMarkup}</div>\
<div class="actions sync-actions"><button type="button" id="cancel" class="button" hidden>取消</button>\
<button type="button" id="start" class="button primary">开始神经网络参数同步</button></div>\
</main></div>`;
