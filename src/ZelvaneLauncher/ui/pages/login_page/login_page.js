import { CloseButton, Container, HotReloadButton, MinimizeButton } from "../../js/import_elements_common";
import { moveWindowToMiddleOfScreen, setWindowDimensions } from "../../js/import_utilities";

const frameSelector = "#LoginPage-BaseFrame";

// The first page of the window: it places the window on the screen and shows it.
export class LoginPage extends Element {
  bHasWindowPositionBeenCorrected = false;

  componentDidMount() {
    LauncherManager.log("Login Page - Mounted");
  }

  render() {
    setTimeout(() => this.placeWindow(), 0);
    const hidden = this.bHasWindowPositionBeenCorrected ? "" : "visibility: hidden";
    return (
      <div id="LoginPage-BaseFrame" role="window-caption" style={hidden}>
        <Container id="Container_WindowButtons" flow="h" width="100%">
          <HotReloadButton
            visible={String(Window.this.MainFrame.isHotReloadButtonEnabled())}
            dOnClick={() => Window.this.MainFrame.load_LoginPage()}
          />
          <MinimizeButton />
          <CloseButton />
        </Container>
        <img id="LoginPage-Logo" src="../../img/logo/ZIZ_Orbivale_Logo_No_Background_White.png" />
      </div>
    );
  }

  placeWindow() {
    if (this.bHasWindowPositionBeenCorrected) {
      setWindowDimensions(400, -1, frameSelector);
      return;
    }
    moveWindowToMiddleOfScreen(400, -1, frameSelector);
    this.componentUpdate({ bHasWindowPositionBeenCorrected: true });
    Window.this.MainFrame.show();
  }
}

Window.this.isResizable = false;
document.on("ready", () => document.body.patch(<LoginPage />));
