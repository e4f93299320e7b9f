// The event subscriptions of one page visit. Handlers run only while the page is shown,
// and leaving removes every subscription, also one whose listen answer comes back later.
import { errorText, listen, type Unlisten } from './bridge';
import { record } from './payload';

export interface Subscriptions {
  on(event: string, handler: (payload: unknown) => void): void;
  end(): void;
}

export function pageSubscriptions(): Subscriptions {
  let ended = false;
  const unlistens: Unlisten[] = [];
  return {
    on(event, handler) {
      listen(event, (delivered) => {
        if (!ended) handler(record(delivered).payload);
      }).then(
        (unlisten) => (ended ? unlisten() : unlistens.push(unlisten)),
        (error) => console.error(`listen ${event} failed: ${errorText(error)}`),
      );
    },
    end() {
      ended = true;
      for (const unlisten of unlistens.splice(0)) unlisten();
    },
  };
}
