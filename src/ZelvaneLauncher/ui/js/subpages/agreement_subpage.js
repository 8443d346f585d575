import { startSubPageTick } from "../import_utilities";
import { supportEmailAddress } from "../utilities/build_settings";

// The player's agreement to the terms of use before an installation: ACCEPT or DECLINE.
export class AgreementSubPage extends Element {
  componentDidMount() {
    LauncherManager.log("Agreement SubPage - Mounted");
    startSubPageTick(this);
  }

  render() {
    return (
      <div class="AgreementSubPage">
        <div class="Container_Agreement">
          <p class="Text_ModalTitle">TERMS OF USE</p>
          <p class="Text_AgreementText">
            By installing and playing the game you accept the terms of use of Zelvane Corporation. Questions about
            them are answered at {supportEmailAddress}.
          </p>
          <div class="Container_AgreementButtons">
            <button id="Button_Decline" class="Button_SubPage">
              DECLINE
            </button>
            <button id="Button_Accept" class="Button_SubPage">
              ACCEPT
            </button>
          </div>
        </div>
      </div>
    );
  }

  ["on click at #Button_Accept"]() {
    this.props.dOnAccept?.();
  }

  ["on click at #Button_Decline"]() {
    this.props.dOnDecline?.();
  }
}
