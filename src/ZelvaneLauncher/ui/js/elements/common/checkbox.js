// A check box that reports a click made on it: mouse down, then mouse up while still pressed.
export class Checkbox extends Element {
  bIsPressed = false;

  render(props) {
    const checked = (props.checked ?? "false") === "true";
    return (
      <button id={props.id} class="Button_Checkbox" tabindex={props.tabindex ?? "0"}>
        {checked ? <p class="Button_Checkbox_Checkmark" /> : null}
      </button>
    );
  }

  ["on mousedown"]() {
    this.bIsPressed = true;
  }

  ["on mouseup"]() {
    if (!this.bIsPressed) return;
    this.bIsPressed = false;
    this.props.dOnClick?.();
  }
}
