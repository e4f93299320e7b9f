// One program instance on its own display and workspace, and the way to end all three.
import { launch, startDisplay } from './app.js';
import { nativePorts } from './pages.js';
import { makeWorkspace } from './workspace.js';

export async function openSession(workspaceOptions) {
  const display = await startDisplay();
  let workspace;
  try {
    workspace = makeWorkspace(workspaceOptions);
    const ports = nativePorts(workspace);
    const app = await launch(workspace, display.display);
    return {
      workspace,
      ports,
      app,
      async close() {
        try {
          await app.stop();
        } finally {
          workspace.remove();
          await display.stop();
        }
      },
    };
  } catch (error) {
    workspace?.remove();
    await display.stop();
    throw error;
  }
}
