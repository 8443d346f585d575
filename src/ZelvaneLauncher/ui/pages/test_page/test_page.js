// A bare page for trying out the engine: a 400 × 400 frame that drags the window.
export class TestPage extends Element {
  componentDidMount() {
    LauncherManager.log("Test Page - Mounted");
    setInterval(() => this.tick(), 200);
  }

  tick() {}

  render() {
    return <div id="BaseFrame" role="window-caption" />;
  }
}

Window.this.isResizable = false;
document.on("ready", () => document.body.patch(<TestPage />));
