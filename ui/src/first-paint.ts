// First paint of each stored document, by file name. The build writes them into the
// documents, and the pages draw the same strings in place, so there is one copy.
import { configMarkup } from './config/markup';
import { loadingMarkup, notFoundMarkup } from './markup';

export const firstPaint: Record<string, string> = {
  'index.html': configMarkup,
  'sync.html': loadingMarkup,
  'factory.html': loadingMarkup,
  'flash.html': '',
  '404.html': notFoundMarkup,
};
