import { mountConfig } from './config/page';
import { mountFactory } from './factory/page';
import { notFoundMarkup } from './markup';
import { startRouter, type Mount } from './navigation';
import { mountSync } from './sync/page';

const staticPage =
  (markup: string): Mount =>
  (body) => {
    body.innerHTML = markup;
    return () => {};
  };

startRouter({
  config: mountConfig,
  sync: mountSync,
  factory: mountFactory,
  flash: staticPage(''),
  'not-found': staticPage(notFoundMarkup),
});
