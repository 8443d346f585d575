// The "opens outside" mark beside a link; it lights up with its parent.
export class LinkIcon extends Element {
  render() {
    return <div class="Icon_Link" />;
  }
}
