import { Checkbox, Container, WindowButtons } from "../import_elements_common";
import { fetchWithTimeout, getPromiseResponse, startSubPageTick } from "../import_utilities";

export const SelectedSettingType = Object.freeze({ Options: 1, About: 2 });

const licensesTimeoutInMs = 3000;
// The boxes' upper limits; a larger typed value is saved as the limit.
const listenPortLimit = 65535;
const rateLimitLimit = 1000000;

const log = (text) => LauncherManager.log(text);

// A typed box value as the settings keep it: not a number and negative numbers become 0.
function filteredNumber(text) {
  const value = Math.trunc(Number(text));
  return Number.isFinite(value) && value > 0 ? value : 0;
}

// The settings sub-page of the game page: the network settings on OPTIONS, the open-source
// licences on ABOUT. APPLY saves all eight settings, BACK drops what was changed.
export class SettingsPage extends Element {
  selectedSettingType = SelectedSettingType.Options;
  configOnDisk = null;
  bP2PEnabled = false;
  bEnableUPNP = false;
  bIsSpecifyListenPortEnabled = false;
  listenPort = 0;
  bEnableDownloadRateLimit = false;
  downloadRateLimitInKBs = 4000;
  bEnableUploadRateLimit = false;
  uploadRateLimitInKBs = 2000;
  openSourceLicensesHTMLText = null;
  bIsHoveringMarkdownElement = false;

  componentDidMount() {
    log("Settings SubPage - Loading the settings.");
    this.loadSettingsFromConfig();
    log("Started fetching open-source licenses markdown file.");
    this.fetchOpenSourceLicenses();
    startSubPageTick(this);
  }

  loadSettingsFromConfig() {
    const config = JSON.parse(LauncherManager.getLauncherConfigSerializedJSONString());
    this.componentUpdate({
      configOnDisk: config,
      bP2PEnabled: config.bP2PEnabled,
      bEnableUPNP: config.bEnableUPNP,
      bIsSpecifyListenPortEnabled: config.bSpecifyListenPort,
      listenPort: config.listenPort,
      bEnableDownloadRateLimit: config.bEnableDownloadRateLimit,
      downloadRateLimitInKBs: config.downloadRateLimit,
      bEnableUploadRateLimit: config.bEnableUploadRateLimit,
      uploadRateLimitInKBs: config.uploadRateLimit,
    });
  }

  async fetchOpenSourceLicenses() {
    const url = Window.this.MainFrame.getVFSPath("/SciterDataDir") + "/md/open_source_licenses.md";
    const [error, response] = await getPromiseResponse(fetchWithTimeout(licensesTimeoutInMs, url));
    const [bodyError, text] = error ? [error] : await getPromiseResponse(response.text());
    if (error || bodyError) {
      log("Unable to fetch open-source licenses markdown file. " + (error ?? bodyError).message);
      return;
    }
    this.componentUpdate({ openSourceLicensesHTMLText: marked.parse(text) });
    // The box stands in every render without children of its own, so renders keep its content.
    this.$("#Container_Licenses").innerHTML = this.openSourceLicensesHTMLText;
  }

  ["on click at #Button_Apply"]() {
    log("Settings SubPage - Applying the settings.");
    Object.assign(this.configOnDisk, {
      bP2PEnabled: this.bP2PEnabled,
      bEnableUPNP: this.bEnableUPNP,
      bSpecifyListenPort: this.bIsSpecifyListenPortEnabled,
      listenPort: Math.min(this.listenPort, listenPortLimit),
      bEnableDownloadRateLimit: this.bEnableDownloadRateLimit,
      downloadRateLimit: Math.min(this.downloadRateLimitInKBs, rateLimitLimit),
      bEnableUploadRateLimit: this.bEnableUploadRateLimit,
      uploadRateLimit: Math.min(this.uploadRateLimitInKBs, rateLimitLimit),
    });
    LauncherManager.updateLauncherConfig(JSON.stringify(this.configOnDisk));
    this.props.dOnApply?.();
  }

  ["on click at #Button_Back"]() {
    this.loadSettingsFromConfig();
    this.props.dOnBack?.();
  }

  ["on click at #Button_Options"]() {
    this.componentUpdate({ selectedSettingType: SelectedSettingType.Options });
  }

  ["on click at #Button_About"]() {
    this.componentUpdate({ selectedSettingType: SelectedSettingType.About });
  }

  // Three rows toggle their switch from anywhere on the row; the box itself answers its own
  // press and release, so a click on it is not counted twice.
  ["on click at .Row_Toggles"](event, row) {
    if (event.target.closest(".Button_Checkbox")) return;
    this.toggle(row.dataset.field);
  }

  ["on change at .Input_Number"](event, box) {
    this.componentUpdate({ [box.dataset.field]: filteredNumber(box.value) });
  }

  toggle(field) {
    this.componentUpdate({ [field]: !this[field] });
  }

  render(props) {
    const about = this.selectedSettingType === SelectedSettingType.About;
    return (
      <div id="BaseFrame" class="Frame_Window SettingsPage" role={this.bIsHoveringMarkdownElement ? null : "window-caption"}>
        <WindowButtons titleText="SETTINGS" dOnHotReload={() => props.dOnHotReload?.()} />
        <Container id="Container_Settings" flow="h">
          <Container id="Container_SettingTabs" flow="v" width="20%">
            <button id="Button_Options" class={about ? "Button_Tab" : "Button_Tab active"}>
              OPTIONS
            </button>
            <button id="Button_About" class={about ? "Button_Tab active" : "Button_Tab"}>
              ABOUT
            </button>
          </Container>
          <Container id="Container_SettingView" flow="v" width="80%">
            <Container id="Container_Options" flow="v" visible={String(!about)}>
              {this.renderOptions()}
            </Container>
            <Container
              id="Container_LicensesFrame"
              flow="v"
              visible={String(about)}
              dOnHover={() => this.componentUpdate({ bIsHoveringMarkdownElement: true })}
              dOnUnhover={() => this.componentUpdate({ bIsHoveringMarkdownElement: false })}
            >
              <div id="Container_Licenses" />
            </Container>
            <Container id="Container_SettingButtons" flow="h">
              <button id="Button_Back" class="Button_SubPage Button_Setting">
                BACK
              </button>
              <button id="Button_Apply" class="Button_SubPage Button_Setting" style={about ? "display: none" : ""}>
                APPLY
              </button>
            </Container>
          </Container>
        </Container>
      </div>
    );
  }

  renderOptions() {
    const row = (id, label, field, toggles) => (
      <div id={id} class={toggles ? "Row_Setting Row_Toggles" : "Row_Setting"} data-field={field}>
        <Checkbox checked={String(this[field])} dOnClick={() => this.toggle(field)} />
        <p class="Text_SettingLabel">{label}</p>
      </div>
    );
    // The listen port box starts empty with the stored port as its placeholder and keeps what
    // is typed; the rate limit boxes show their values.
    const numberRow = (id, label, field, enabled, limit, { placeholder, unit } = {}) => (
      <div id={id} class={enabled ? "Row_Setting Row_Number" : "Row_Setting Row_Number disabled"}>
        <p class="Text_SettingLabel">{label}</p>
        <input
          type="number"
          class="Input_Number"
          data-field={field}
          min="0"
          max={String(limit)}
          step="1"
          disabled={!enabled}
          {...(placeholder === undefined ? { value: String(this[field]) } : { placeholder })}
        />
        {unit ? <p class="Text_SettingUnit">{unit}</p> : null}
      </div>
    );
    return [
      row("Row_P2P", "Enable P2P file transfer", "bP2PEnabled", false),
      row("Row_SpecifyListenPort", "Specify Listen Port", "bIsSpecifyListenPortEnabled", true),
      numberRow("Row_ListenPort", "Listen Port", "listenPort", this.bIsSpecifyListenPortEnabled, listenPortLimit, {
        placeholder: String(this.configOnDisk?.listenPort ?? this.listenPort),
      }),
      row("Row_DownloadRateLimitSwitch", "Enable Download Rate Limit", "bEnableDownloadRateLimit", true),
      numberRow(
        "Row_DownloadRateLimit",
        "Download Rate Limit",
        "downloadRateLimitInKBs",
        this.bEnableDownloadRateLimit,
        rateLimitLimit,
        { unit: "kB/s" },
      ),
      row("Row_UploadRateLimitSwitch", "Enable Upload Rate Limit", "bEnableUploadRateLimit", true),
      numberRow(
        "Row_UploadRateLimit",
        "Upload Rate Limit",
        "uploadRateLimitInKBs",
        this.bEnableUploadRateLimit,
        rateLimitLimit,
        { unit: "kB/s" },
      ),
      row("Row_UPNP", "Enable UPNP", "bEnableUPNP", false),
    ];
  }
}
