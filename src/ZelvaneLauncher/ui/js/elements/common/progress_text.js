import { Container } from "./container";

const shown = (flag) => flag === true || flag === "true";
const display = (flag) => (shown(flag) ? "" : "display: none");

// The state of a task, with its percentage, size and speed lines where their flags ask.
export class ProgressText extends Element {
  render(props) {
    return (
      <Container flow="v" class="Container_ProgressText">
        <p class="ProgressStateText">{props.stateText}</p>
        <Container flow="h">
          <p class="ProgressPercentageText" style={display(props.bProgressPercentageVisible)}>
            {props.progressPercentageText}
          </p>
          <p class="ProgressSizeText" style={display(props.bProgressSizeVisible)}>
            {props.progressSizeText}
          </p>
        </Container>
        <p class="DownloadSpeedText" style={display(props.bDownloadSpeedVisible)}>
          {props.downloadSpeedText}
        </p>
      </Container>
    );
  }
}
