// Opens the settings.
export class SettingsButton extends Element {
  render(props) {
    return (
      <button class="Button_Settings Button_Window" tabindex={props.tabindex ?? "0"}>
        <div class="Icon_Settings" />
      </button>
    );
  }

  ["on click"]() {
    this.props.dOnClick?.();
  }
}
