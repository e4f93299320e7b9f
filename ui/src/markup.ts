// Markup shared by several documents.
export const loadingMarkup = `<div class="container-center"><div class="card">加载中...</div></div>`;

export const notFoundMarkup = `<div class="not-found"><h1>404</h1><h2>This page could not be found.</h2></div>`;
