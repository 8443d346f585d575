import { launch } from "@env";

// A news tile: the article's image under a band with its date, its title and "READ MORE".
// A click anywhere on the tile opens the article with the desktop's browser. A tile without
// an article (the news not arrived, or not usable) shows only its frame.
export class Article extends Element {
  render(props) {
    const hasArticle = Boolean(props.articleWebURL || props.articleImageUrl || props.articleTitleText);
    return (
      <button id={props.id} class="Container-Article">
        {props.articleImageUrl ? <img class="Article_Image" src={props.articleImageUrl} /> : null}
        <div class="Article_HoverLayer" />
        {hasArticle ? (
          <div class="Article_Band">
            <p class="Article_DateText">{props.articleDateText}</p>
            <div class="Article_BottomLine">
              <p class="Article_TitleText">{props.articleTitleText}</p>
              <p class="Article_ReadMore">READ MORE</p>
            </div>
          </div>
        ) : null}
      </button>
    );
  }

  // The address comes from a downloaded document: the engine opens web addresses only.
  ["on click"]() {
    const address = this.props.articleWebURL;
    if (!address) return;
    try {
      launch(address);
    } catch (error) {
      LauncherManager.log(`Article - Unable to open ${address}: ${error.message}`);
    }
  }
}
