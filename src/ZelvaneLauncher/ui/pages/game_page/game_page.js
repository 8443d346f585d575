import { launch } from "@env";
import {
  Container,
  LinkIcon,
  ProgressBar,
  ProgressText,
  SettingsButton,
  WindowButtons,
} from "../../js/import_elements_common";
import { Article } from "../../js/import_elements_gamepage";
import {
  fetchJsonDocument,
  fetchJsonNoStore,
  getPromiseResponse,
  jsonDocumentBounds,
  loadBoundedImage,
  moveWindowToMiddleOfScreen,
  readJsonDocument,
  setWindowDimensions,
} from "../../js/import_utilities";
import { supportEmailAddress } from "../../js/utilities/build_settings";
import { SettingsPage } from "../../js/subpages/settings_page";

export const GamePageState = Object.freeze({
  Init: 1,
  DownloadingFileManifest: 2,
  ReadyToInstall: 3,
  CheckingFilesOnDisk: 4,
  DownloadingFiles: 5,
  Errored: 6,
  ReadyToPlay: 7,
});

export const SubPageState = Object.freeze({ NoSubPage: 1, SettingsPage: 2, InstallPage: 3 });

const windowWidth = 800;
const windowHeight = 520;
const tickInMs = 200;
const fetchTimeoutInMs = 10000;
const installationFolder = "./Games";

const log = (text) => LauncherManager.log(text);
const stateName = (state) => Object.keys(GamePageState).find((name) => GamePageState[name] === state);

// What the action button and the state line show in each state (Errored adds its error text).
const stateDisplays = {
  [GamePageState.DownloadingFileManifest]: display(false, "", "Downloading File Manifest"),
  [GamePageState.ReadyToInstall]: { ...display(true, "INSTALL", "Ready to Install"), taskProgress: 0.0 },
  [GamePageState.CheckingFilesOnDisk]: display(false, "PLAY", "Checking: File Integrity"),
  [GamePageState.DownloadingFiles]: display(false, "PLAY", "Downloading"),
  [GamePageState.Errored]: display(false, "PLAY", "Error:"),
  [GamePageState.ReadyToPlay]: display(true, "PLAY", "Ready"),
};

function display(bIsEnabled, buttonText, stateText) {
  return {
    bIsTaskActionButtonDisabled: !bIsEnabled,
    taskActionButtonText: buttonText,
    bIsTaskActionButtonTextVisible: buttonText !== "",
    bIsTaskActionProgressCircleVisible: buttonText === "",
    taskStateText: stateText,
  };
}

// Texts of the session's and the torrent's first (smallest) error code; a code without a
// text is a library error that the page cannot handle.
const sessionErrorTexts = [
  "Session Failed: Unknown error.",
  "Session Failed: Listen Failed. Please change the listen port from settings.",
];
const torrentErrorTexts = [
  "Session Failed: Unknown error.",
  "Session Failed: Unable to add manifest.",
  "Session Failed: Manifest metadata failed.",
  "Session Failed: Manifest certificate failed.",
  "Session Failed: File error. Please ensure that launcher has the required administrator rights.",
];

// Torrent tasks as the TorrentManager numbers them.
const TorrentTask = Object.freeze({
  CheckingFiles: 0,
  Downloading: 2,
  Finished: 3,
  Seeding: 4,
  CheckingResumeData: 5,
});

// The unit of every size and speed text follows the wanted bytes: GB above 10^9, MB above 10^6.
function byteUnit(totalWantedBytes) {
  if (totalWantedBytes > 1000000000) return ["GB", 1000000000];
  if (totalWantedBytes > 1000000) return ["MB", 1000000];
  return ["kB", 1000];
}

export function progressPercentageText(taskProgress) {
  return `( ${(taskProgress * 100).toFixed(1)}% )`;
}

export function progressSizeText(downloadedBytes, totalWantedBytes) {
  const [unit, size] = byteUnit(totalWantedBytes);
  return `[ ${(downloadedBytes / size).toFixed(1)} / ${(totalWantedBytes / size).toFixed(1)} ${unit} ]`;
}

export function downloadSpeedText(speedInBytesPerSecond, totalWantedBytes) {
  const [unit, size] = byteUnit(totalWantedBytes);
  return `${(speedInBytesPerSecond / size).toFixed(2)} ${unit}/s`;
}

// The three tiles' articles from the news document: an entry is used only when it holds the
// four texts; a missing or incomplete entry leaves its tile empty.
const articleKeys = ["articleURL", "articleImgURL", "articleDateText", "articleTitleText"];
const tileCount = 3;

function usableArticles(document) {
  if (!Array.isArray(document)) {
    log("Game Page - The articles document is not a list of articles; the news tiles stay empty.");
    return [];
  }
  return document.slice(0, tileCount).map((entry, index) => {
    const complete =
      entry !== null && typeof entry === "object" && articleKeys.every((key) => typeof entry[key] === "string");
    if (!complete) {
      log(`Game Page - Article ${index} lacks one of ${articleKeys.join(", ")}; its tile stays empty.`);
      return null;
    }
    return {
      ...entry,
      articleDateText: tileText(entry.articleDateText),
      articleTitleText: tileText(entry.articleTitleText),
    };
  });
}

// A tile shows one line of its date and of its title, far fewer characters than this. A
// longer text is cut here, with "…" at its end, so that the page never lays out more.
const tileTextLimit = 160;

// Only the text's start is split into characters: one more than the limit, two UTF-16 units
// at most each, tells whether it is longer.
function tileText(text) {
  const characters = Array.from(text.slice(0, 2 * (tileTextLimit + 1)));
  return characters.length > tileTextLimit ? characters.slice(0, tileTextLimit).join("") + "\u2026" : text;
}

// The game's main page: the installation and download of the game with its progress, PLAY,
// the news tiles, the links to the patch notes and the account site, LOGOUT and the
// settings sub-page.
export class GamePage extends Element {
  mockTestConfig = null;
  bHasPositionBeenCorrected = false;
  subPageState = SubPageState.NoSubPage;
  configOnDisk = null;
  currentState = GamePageState.Init;
  taskProgress = 0.0;
  downloadedBytes = 0;
  totalWantedBytes = 0;
  speedInBytesPerSecond = 0;
  bIsTaskActionButtonTextVisible = false;
  bIsTaskActionProgressCircleVisible = false;
  bIsTaskActionButtonDisabled = true;
  taskActionButtonText = "";
  taskStateText = "Downloading: File Manifest";
  articles = null;
  // The blob addresses of the tiles' pictures, by tile, once each has arrived.
  articleImages = [];
  fileManifest;
  tickTimer = null;

  componentDidMount() {
    log("Game Page - Mounted");
    this.loadMockTests();
    log("Game Page - Started fetching articles");
    this.fetchArticles();
    this.setState(GamePageState.DownloadingFileManifest);
    log("Game Page - Started fetching file manifest");
    this.fetchFileManifest();
    this.configOnDisk = JSON.parse(LauncherManager.getLauncherConfigSerializedJSONString());
    this.tickTimer = setInterval(() => this.tick(), tickInMs);
  }

  loadMockTests() {
    if (!SciterMockTestManager.isMockTestsAllowed()) {
      log("Game Page - Mock Tests are disabled.");
      return;
    }
    log("Game Page - Mock Tests are enabled.");
    log("Game Page - Loading Mock Tests Config.");
    SciterMockTestManager.reloadMockTests();
    this.mockTestConfig = JSON.parse(SciterMockTestManager.getMockTestConfigJSON());
  }

  // Does nothing for the state already in force, so a second error never replaces the first.
  setState(state, errorText = "") {
    if (state === this.currentState) return;
    console.log("Setting state as: " + stateName(state));
    const shown = stateDisplays[state];
    const taskStateText = state === GamePageState.Errored ? shown.taskStateText + errorText : shown.taskStateText;
    this.componentUpdate({ ...shown, taskStateText, currentState: state });
  }

  async fetchArticles() {
    const address = Window.this.MainFrame.getVFSPath("/LauncherArticlesURL");
    const bounds = jsonDocumentBounds.news;
    const [error, response] = await getPromiseResponse(fetchJsonDocument(fetchTimeoutInMs, address, bounds));
    const [bodyError, document] = error ? [error] : await getPromiseResponse(readJsonDocument(response));
    if (error || bodyError) {
      log("Game Page - The articles could not be read: " + (error ?? bodyError).message);
      log("Game Page - Unable to fetch articles");
      return;
    }
    this.componentUpdate({ articles: usableArticles(document) });
    this.articles.forEach((article, index) => article && this.loadArticleImage(index, address));
  }

  // A tile's picture, once it has arrived within its bounds (an animation that costs more as
  // a still of its first frame); a tile whose picture is refused or fails shows the tile
  // without it.
  async loadArticleImage(index, newsAddress) {
    const address = this.articles[index].articleImgURL;
    const onStill = (reason) =>
      log(`Game Page - The picture of article ${index} is shown as a still of its first frame: ${reason}`);
    const [error, image] = await getPromiseResponse(loadBoundedImage(address, newsAddress, onStill));
    if (error) {
      log(`Game Page - The picture of article ${index} is not shown: ${error.message}`);
      return;
    }
    const articleImages = [...this.articleImages];
    articleImages[index] = image;
    this.componentUpdate({ articleImages });
  }

  async fetchFileManifest() {
    const url = Window.this.MainFrame.getVFSPath("/KYFileManifestJson") + "?dummy-variable=" + Date.now();
    const bounds = jsonDocumentBounds.fileManifest;
    const [error, response] = await getPromiseResponse(fetchJsonNoStore(fetchTimeoutInMs, url, bounds));
    const [bodyError, document] = error ? [error] : await getPromiseResponse(readJsonDocument(response));
    if (error || bodyError) {
      log("Game Page - The file manifest could not be read: " + (error ?? bodyError).message);
      this.failFileManifest();
      return;
    }
    if (typeof document?.fileManifest !== "string") {
      log("Game Page - The file manifest document holds no fileManifest text.");
      this.failFileManifest();
      return;
    }
    try {
      this.fileManifest = document.fileManifest;
      log("Game Page - Successfully fetched file manifest. Starting check/download.");
      if (!this.configOnDisk.gameInstallationDir) {
        this.setState(GamePageState.ReadyToInstall);
      } else {
        this.setState(GamePageState.CheckingFilesOnDisk);
        NativeGamePage.startTorrent(this.fileManifest, installationFolder);
      }
    } catch (caught) {
      log("Game Page - " + caught.message);
      this.failFileManifest();
    }
  }

  failFileManifest() {
    this.setState(GamePageState.Errored, "Unable to fetch file manifest");
    log("Game Page - Unable to fetch file manifest");
  }

  // Polls the download while it checks, downloads or is ready; an error ends the polling for
  // good, so each error is reported once. The session comes first: its error ends the tick
  // before the torrent's status is read.
  tick() {
    const polled = [GamePageState.CheckingFilesOnDisk, GamePageState.DownloadingFiles, GamePageState.ReadyToPlay];
    if (!polled.includes(this.currentState)) return;
    const session = readStatus(NativeGamePage.getSessionInfoJSONString());
    if (!session) {
      this.failStatusRead();
      return;
    }
    if (session.errorSet.length > 0) {
      NativeGamePage.sendToSentrySessionError();
      this.enterErrorState(sessionErrorTexts, session.errorSet);
      return;
    }
    const torrent = readStatus(NativeGamePage.getTorrentInfoJSONString());
    if (!torrent) {
      this.failStatusRead();
      return;
    }
    if (torrent.errorSet.length > 0) {
      NativeGamePage.sendToSentryTorrentError();
      this.enterErrorState(torrentErrorTexts, torrent.errorSet);
      return;
    }
    this.followTask(torrent);
  }

  failStatusRead() {
    this.setState(GamePageState.Errored, "Unable to read the download status.");
  }

  enterErrorState(texts, errorSet) {
    const text = texts[Math.min(...errorSet)];
    if (text === undefined) {
      this.failFatally(
        "Game Page - Unknown p2p library error occured. Aborting program.",
        "Error: Unknown p2p library error occured.",
      );
      return;
    }
    this.setState(GamePageState.Errored, text);
  }

  followTask(torrent) {
    switch (torrent.currentTask) {
      case TorrentTask.CheckingFiles:
      case TorrentTask.CheckingResumeData:
        this.setState(GamePageState.CheckingFilesOnDisk);
        this.componentUpdate({ taskProgress: torrent.taskProgress });
        return;
      case TorrentTask.Downloading:
        this.setState(GamePageState.DownloadingFiles);
        this.componentUpdate({
          taskProgress: torrent.taskProgress,
          downloadedBytes: torrent.totalDownloadedBytes,
          totalWantedBytes: torrent.totalWantedBytes,
          speedInBytesPerSecond: torrent.downloadRateInBytesPerSecond,
        });
        return;
      case TorrentTask.Finished:
      case TorrentTask.Seeding:
        this.taskProgress = 1.0;
        this.setState(GamePageState.ReadyToPlay);
        return;
      default:
        this.failFatally(
          "Game Page - Programming error occured. Unknown torrentInfo.currentTask.",
          "Error: Programming error occured. Unknown torrentInfo.currentTask.",
        );
    }
  }

  // The log line, the box (it returns when the player closes it), then the launcher ends.
  failFatally(logText, boxText) {
    clearInterval(this.tickTimer);
    log(logText);
    NativeGamePage.showFatalErrorMessageBox(`${boxText} Please contact ${supportEmailAddress}.`);
    Window.this.close();
  }

  ["on click at #Button_TaskAction"]() {
    if (this.currentState === GamePageState.ReadyToInstall) {
      this.setState(GamePageState.CheckingFilesOnDisk);
      NativeGamePage.startTorrent(this.fileManifest, installationFolder);
    } else if (this.currentState === GamePageState.ReadyToPlay) {
      NativeGamePage.launchKYGameClient(LauncherManager.getSessionToken());
      Window.this.close();
    }
  }

  ["on click at #Button_Repair"]() {
    if (this.currentState === GamePageState.ReadyToPlay) {
      NativeGamePage.forceRecheck();
    }
  }

  ["on click at #Button_PatchNotes"]() {
    launch(Window.this.MainFrame.getVFSPath("/PatchNotesURL"));
  }

  ["on click at #Button_Account"]() {
    launch(Window.this.MainFrame.getVFSPath("/AccountPageURL"));
  }

  ["on click at #Button_Logout"]() {
    LauncherManager.deleteSessionToken();
    Window.this.MainFrame.load_LoginPage();
  }

  openSettings() {
    this.componentUpdate({ subPageState: SubPageState.SettingsPage });
  }

  closeSettings(bApplied) {
    if (bApplied) {
      NativeGamePage.updateSettings();
    }
    this.componentUpdate({ subPageState: SubPageState.NoSubPage });
  }

  render() {
    setTimeout(() => this.placeWindow(), 0);
    const reload = () => Window.this.MainFrame.load_GamePage();
    if (this.subPageState === SubPageState.SettingsPage) {
      return (
        <SettingsPage
          dOnApply={() => this.closeSettings(true)}
          dOnBack={() => this.closeSettings(false)}
          dOnHotReload={reload}
        />
      );
    }
    return (
      <div id="BaseFrame" class="Frame_Window GamePage" role="window-caption">
        <WindowButtons dOnHotReload={reload} />
        <Container id="Container_Content" flow="v" width="90%">
          {this.renderHeader()}
          {this.renderNews()}
          {this.renderTask()}
        </Container>
      </div>
    );
  }

  renderHeader() {
    return (
      <Container id="Container_Header" flow="h">
        <img id="Image_GameLogo" src="../../img/logo/ZIZ_Orbivale_Logo_No_Background_White.png" />
        <button id="Button_Account">
          <div class="Icon_Account" />
        </button>
        <button id="Button_Logout">LOGOUT</button>
      </Container>
    );
  }

  renderNews() {
    const tile = (index) => {
      const article = this.articles?.[index];
      return {
        articleWebURL: article?.articleURL ?? "",
        articleImageUrl: this.articleImages[index] ?? "",
        articleDateText: article?.articleDateText ?? "",
        articleTitleText: article?.articleTitleText ?? "",
      };
    };
    return (
      <Container id="Container_News" flow="h">
        <Article id="Article_Main" {...tile(0)} />
        <Container id="Container_SubArticles" flow="v">
          <Article id="Article_SubArticleTop" {...tile(1)} />
          <Article id="Article_SubArticleBottom" {...tile(2)} />
        </Container>
      </Container>
    );
  }

  renderTask() {
    const checking = this.currentState === GamePageState.CheckingFilesOnDisk;
    const downloading = this.currentState === GamePageState.DownloadingFiles;
    const ready = this.currentState === GamePageState.ReadyToPlay;
    return (
      <Container id="Container_Task" flow="h">
        <Container id="Container_Progress" flow="v" width="70%">
          <Container flow="h">
            <Container id="Container_ProgressTexts" flow="v" width="70%">
              <ProgressText
                stateText={this.taskStateText}
                bProgressPercentageVisible={checking || downloading}
                progressPercentageText={progressPercentageText(this.taskProgress)}
                bProgressSizeVisible={downloading}
                progressSizeText={progressSizeText(this.downloadedBytes, this.totalWantedBytes)}
                bDownloadSpeedVisible={downloading}
                downloadSpeedText={downloadSpeedText(this.speedInBytesPerSecond, this.totalWantedBytes)}
              />
            </Container>
            <Container id="Container_TaskTools" flow="h" width="30%">
              <button id="Button_Repair" style={ready ? "" : "display: none"}>
                Repair
              </button>
              <SettingsButton dOnClick={() => this.openSettings()} />
            </Container>
          </Container>
          <ProgressBar taskProgress={this.taskProgress} />
        </Container>
        <Container id="Container_Actions" flow="v" width="30%">
          <button id="Button_PatchNotes">
            <p>Patch Notes</p>
            <LinkIcon />
          </button>
          <button
            id="Button_TaskAction"
            class={this.bIsTaskActionButtonDisabled ? "disabled" : ""}
            disabled={this.bIsTaskActionButtonDisabled}
          >
            {this.bIsTaskActionButtonTextVisible ? <p>{this.taskActionButtonText}</p> : null}
            {this.bIsTaskActionProgressCircleVisible ? <div class="Icon_ProgressCircle" /> : null}
          </button>
        </Container>
      </Container>
    );
  }

  // Centred once at the page's size, then kept at that size wherever the player moved it.
  placeWindow() {
    if (this.bHasPositionBeenCorrected) {
      setWindowDimensions(windowWidth, windowHeight);
      return;
    }
    this.bHasPositionBeenCorrected = true;
    moveWindowToMiddleOfScreen(windowWidth, windowHeight);
  }
}

// A status record as the native side writes it; null, with a log line, when the text is not one.
function readStatus(text) {
  let status = null;
  try {
    status = JSON.parse(text);
  } catch {
    status = null;
  }
  if (Array.isArray(status?.errorSet)) return status;
  log("Game Page - Unreadable download status: " + JSON.stringify(status ?? text));
  return null;
}

Window.this.isResizable = false;
document.on("ready", () => document.body.patch(<GamePage />));
