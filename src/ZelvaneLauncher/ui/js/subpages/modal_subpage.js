import { startSubPageTick } from "../import_utilities";

// A message laid over the whole window until the player confirms it with OK.
export class ModalSubPage extends Element {
  componentDidMount() {
    LauncherManager.log("Modal SubPage - Mounted");
    startSubPageTick(this);
  }

  render(props) {
    return (
      <div class="ModalSubPage">
        <div class="Container_Modal">
          <p class="Text_ModalTitle">{props.titleText}</p>
          <p class="Text_ModalMessage">{props.messageText}</p>
          <button class="Button_ModalConfirm">OK</button>
        </div>
      </div>
    );
  }

  ["on click at .Button_ModalConfirm"]() {
    this.props.dOnConfirm?.();
  }
}
