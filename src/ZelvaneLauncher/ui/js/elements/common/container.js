// A box that lays its children out in a row ("h") or a column ("v", the default).
export class Container extends Element {
  render(props, kids) {
    const style = [
      `display: ${props.visible === "false" ? "none" : "flex"}`,
      `flex-direction: ${props.flow === "h" ? "row" : "column"}`,
    ];
    if (props.width) style.push(`width: ${props.width}`);
    if (props.height) style.push(`height: ${props.height}`);
    if (props.align === "bottom") style.push("justify-content: flex-end");
    if (props.align === "top") style.push("justify-content: flex-start");
    return (
      <div id={props.id} class={props.class} style={style.join("; ")}>
        {kids}
      </div>
    );
  }

  ["on mouseenter"]() {
    this.props.dOnHover?.();
  }

  ["on mouseleave"]() {
    this.props.dOnUnhover?.();
  }
}
