import { Container, WindowButtons } from "../import_elements_common";
import { startSubPageTick } from "../import_utilities";
import { ModalSubPage } from "./modal_subpage";

// The choice of the game's installation folder: BROWSE opens the folder chooser, INSTALL
// creates the folder and hands it on; a folder that cannot be made is told in a modal.
export class InstallSubPage extends Element {
  installDirectory = "./Games";
  modalMessageText = null;

  componentDidMount() {
    LauncherManager.log("Install SubPage - Mounted");
    startSubPageTick(this);
  }

  ["on click at #Button_Browse"]() {
    const chosen = Window.this.selectFolder({ caption: "Installation folder", path: this.installDirectory });
    if (chosen) {
      this.componentUpdate({ installDirectory: chosen });
    }
  }

  ["on click at #Button_Install"]() {
    if (NativeGamePage.createInstallDirectory(this.installDirectory)) {
      this.props.dOnInstall?.(this.installDirectory);
      return;
    }
    this.componentUpdate({
      modalMessageText: `Unable to create the installation folder ${this.installDirectory}. Please choose another folder.`,
    });
  }

  ["on click at #Button_InstallBack"]() {
    this.props.dOnBack?.();
  }

  render(props) {
    return (
      <div id="BaseFrame" class="Frame_Window InstallSubPage" role="window-caption">
        <WindowButtons titleText="INSTALL" dOnHotReload={() => props.dOnHotReload?.()} />
        <Container id="Container_InstallFolder" flow="v">
          <p class="Text_InstallLabel">Installation folder</p>
          <Container flow="h">
            <p id="Text_InstallDirectory">{this.installDirectory}</p>
            <button id="Button_Browse" class="Button_SubPage">
              BROWSE
            </button>
          </Container>
        </Container>
        <Container id="Container_InstallButtons" flow="h">
          <button id="Button_InstallBack" class="Button_SubPage">
            BACK
          </button>
          <button id="Button_Install" class="Button_SubPage">
            INSTALL
          </button>
        </Container>
        {this.modalMessageText === null ? null : (
          <ModalSubPage
            titleText="INSTALL"
            messageText={this.modalMessageText}
            dOnConfirm={() => this.componentUpdate({ modalMessageText: null })}
          />
        )}
      </div>
    );
  }
}
