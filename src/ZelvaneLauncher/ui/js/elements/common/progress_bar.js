import { Container } from "./container";

// A bar filled to taskProgress (0 to 1); without a progress it shows a sliver of 15 %.
export class ProgressBar extends Element {
  render(props) {
    const given = props.taskProgress ?? 0.15;
    const progress = Math.min(1, Math.max(0, Number(given) || 0));
    return (
      <div class="Container_ProgressBar">
        <Container flow="v" class="SubContainer_ProgressBar" width="97%">
          <div class="ProgressBar" style={`width: ${progress * 100}%`} />
        </Container>
      </div>
    );
  }
}
