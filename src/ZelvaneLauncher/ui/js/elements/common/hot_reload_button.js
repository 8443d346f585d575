// Reloads the page while the interface is being worked on; hidden, keeping its place, otherwise.
export class HotReloadButton extends Element {
  render(props) {
    const visibility = props.visible === "false" ? "visibility: hidden" : "visibility: visible";
    return (
      <button class="Button_HotReload Button_Window" tabindex={props.tabindex ?? "0"} style={visibility}>
        <div class="Icon_HotReload" />
      </button>
    );
  }

  ["on click"]() {
    this.props.dOnClick?.();
  }
}
