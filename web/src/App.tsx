import { nativeBridge } from './bridge/transport';
import { MainView } from './main/MainView';
import { PanelView } from './panel/PanelView';

const kPanelWindow = 'pannello';

export function App() {
  return nativeBridge()?.label === kPanelWindow ? <PanelView /> : <MainView />;
}
