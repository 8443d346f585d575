import * as env from "@env";
import { Checkbox, Container, WindowButtons } from "../../js/import_elements_common";
import {
  fetchJsonDocument,
  fetchJsonNoStore,
  getPromiseResponse,
  isRefusedBody,
  jsonDocumentBounds,
  moveWindowToMiddleOfScreen,
  readJsonDocument,
  setWindowDimensions,
} from "../../js/import_utilities";
import { supportEmailAddress } from "../../js/utilities/build_settings";

const frameSelector = "#LoginPage-BaseFrame";
const windowWidth = 400;
const requestTimeoutInMs = 10000;
const enterKeyCode = 257;
const sessionCookieName = "web_session_cookie";

const invalidEmailOrPassword = "Error: Unable to Login. \nInvalid email or password.\nPlease try again later.";
const loginErrorTexts = new Map([
  ["internalErrFetchFailure", "Unable to access login servers. Please ensure launcher is allowed to bypass firewall."],
  ["internalErrJSONParseFailure", "Unable to parse JSON. Please report this error."],
  [
    "internalErrMissingJSONResponse",
    `Error: Unable to Login. \nMissing JSON response. \nPlease contact ${supportEmailAddress}.`,
  ],
  ["errAccountSessionLoginPasswordLengthWrong", invalidEmailOrPassword],
  ["errAccountSessionLoginEmailAddressInvalidCharacters", invalidEmailOrPassword],
  ["errAccountSessionLoginInvalidRecaptcha", "Error: Unable to Login. \nInvalid recaptcha."],
  [
    "errAccountSessionLoginInvalidJsonFields",
    `Error: Unable to Login. \nInvalid JSON fields. \nPlease contact ${supportEmailAddress}.`,
  ],
  [
    "errAccountSessionLoginUnableToDecodeJson",
    `Error: Unable to Login. \nUnable to decode JSON fields. \nPlease contact ${supportEmailAddress}.`,
  ],
  [
    "errAccountSessionLoginInternalServiceNotAvailable",
    "Error: Unable to Login. \nLogin servers are not available. \nPlease try again later.",
  ],
  ["errAccountSessionLoginInvalidEmailAddressOrPassword", invalidEmailOrPassword],
  [
    "errAccountSessionLoginTooManyAttemptsFromThisIp",
    "Error: Unable to Login. \nToo many login attemps from this IP.\nPlease try again later.",
  ],
  ["errAccountSessionLoginInvalidSessionToken", "Error: Unable to Login. \nInvalid session token.\nPlease try again later."],
  [
    "errAccountSessionLoginInvalidSessionType",
    "Error: Unable to Login. \nInvalid session token type.\nPlease try again later.",
  ],
  [
    "errAccountSessionLoginRecaptchaRequired",
    "Error: Unable to Login. \nRecaptcha is required.\nPlease try again later.",
  ],
]);

const launcherDataTexts = {
  unreachable: "Unable to retrieve launcher information data. Please ensure launcher is allowed to bypass firewall.",
  empty: `Launcher Data Retrieval - Unknown Error (001). Please report this error to ${supportEmailAddress}.`,
  unknown: (error) =>
    `Launcher Data Retrieval - Unknown Error (002).\n${errorText(error)}\nPlease report this error to ${supportEmailAddress}.`,
};

// The text shown for a login error code; codes that the page does not know are "Unknown Error".
export function getLoginErrorText(code) {
  return loginErrorTexts.get(code) ?? "Unknown Error";
}

function errorText(error) {
  return error?.message ?? String(error);
}

function log(text) {
  LauncherManager.log(`Login Page - ${text}`);
}

// The session token is the value of the session cookie among the reply's cookies: all that
// follows its first "=" up to its ";", so a base64 token keeps its "=" padding. A reply
// without any cookie header throws here, and so does a value that is not printable ASCII, as
// cookie values are: a byte that is no text reaches the page as U+FFFD, and the game would
// get a token that the service never issued.
function sessionTokenOf(headers) {
  const cookies = headers["Set-Cookie"] ?? headers["set-cookie"];
  const cookie = cookies.split("; ").find((piece) => piece.startsWith(`${sessionCookieName}=`));
  const token = cookie?.slice(sessionCookieName.length + 1).split(";")[0];
  if (token !== undefined && !/^[\x20-\x7e]*$/.test(token)) {
    throw new Error(`The value of the ${sessionCookieName} cookie is not ASCII text.`);
  }
  return token;
}

const shownIf = (condition) => (condition ? "visibility: visible" : "visibility: hidden");

// The first page of the window. It checks whether a newer launcher is published (and hands
// over to the self-updater page if so), then logs the player in with the remembered session
// token or with the e-mail address and password typed, and loads the game page.
export class LoginPage extends Element {
  userSecretsConfig = { lastUserEmail: null, bRememberUser: null, lastAuthToken: null };
  mockPass = "975318642086420864208";
  mockTestConfig = null;
  bHasWindowPositionBeenCorrected = false;
  bIsValidEmail = false;
  emailValue = null;
  bIsValidPassword = false;
  passwordValue = null;
  bRememberMe = false;
  bIsLoginInProcess = false;
  bIsLastLoginFailed = false;
  lastLoginFailureErrText = "";
  bIsLauncherDataRetrievalInProgress = false;
  bIsLauncherDataRetrievalErrored = false;
  launcherDataRetrievalErrText = "";

  componentDidMount() {
    log("Mounted");
    if (SciterMockTestManager.isMockTestsAllowed()) {
      log("Mock Tests are enabled.");
      log("Loading Mock Tests Config.");
      SciterMockTestManager.reloadMockTests();
      this.mockTestConfig = JSON.parse(SciterMockTestManager.getMockTestConfigJSON());
    } else {
      log("Mock Tests are disabled.");
    }
    this.userSecretsConfig = JSON.parse(LauncherManager.getUserSecretsConfigSerializedJSON());
    const { bRememberUser, lastAuthToken, lastUserEmail } = this.userSecretsConfig;
    if (bRememberUser && lastAuthToken && lastUserEmail) {
      log("Updating page with data from User Secrets Config");
      this.componentUpdate({
        bIsValidEmail: NativeLoginPage.isValidEmail(lastUserEmail),
        bIsValidPassword: NativeLoginPage.isValidPassword(this.mockPass),
        emailValue: lastUserEmail,
        passwordValue: this.mockPass,
        bRememberMe: true,
      });
    }
    this.bIsLauncherDataRetrievalInProgress = true;
    log("Started fetching Launcher Data.");
    this.fetchLauncherData();
    this.componentUpdate();
  }

  async fetchLauncherData() {
    const resolved = Window.this.MainFrame.getVFSPath("/LauncherInfoJson");
    const url = resolved.includes("file://") ? resolved : `${resolved}?dummy-variable=${Date.now()}`;
    log(`Fetching launcher data from: ${url}`);
    const bounds = jsonDocumentBounds.launcherInformation;
    const [error, response] = await getPromiseResponse(
      fetchJsonNoStore(requestTimeoutInMs, url, bounds, { method: "GET" }),
    );
    if (error && !isRefusedBody(error)) {
      this.onLauncherDataFailure(launcherDataTexts.unreachable, errorText(error));
      return;
    }
    // A document that arrived larger than the page takes is one that it cannot read.
    try {
      if (error) throw error;
      const launcherData = await readJsonDocument(response);
      if (!launcherData) {
        this.onLauncherDataFailure(launcherDataTexts.empty, `the document is ${JSON.stringify(launcherData)}`);
        return;
      }
      this.onLauncherDataRetrieved(launcherData);
    } catch (failure) {
      this.onLauncherDataFailure(launcherDataTexts.unknown(failure), errorText(failure));
    }
  }

  onLauncherDataFailure(text, reason) {
    log("Unable to retrieve Launcher Data.");
    log(`Launcher Data Retrieval failed: ${reason}`);
    this.componentUpdate({
      bIsLauncherDataRetrievalInProgress: false,
      bIsLauncherDataRetrievalErrored: true,
      launcherDataRetrievalErrText: text,
    });
  }

  onLauncherDataRetrieved(launcherData) {
    log("Retrieved Launcher Data.");
    NativeSelfUpdaterPage.setLauncherFileInfoJson(JSON.stringify(launcherData));
    this.bIsLauncherDataRetrievalInProgress = false;
    const current = Window.this.MainFrame.getLauncherVersion();
    const available = launcherData.availableVersion;
    if (current !== available) {
      log(`Current Launcher version of ${current} is not equal to available launcher version of ${available}`);
      log("Starting self-update process.");
      Window.this.MainFrame.load_SelfUpdaterPage();
      return;
    }
    if (this.userSecretsConfig.lastAuthToken) {
      log("Starting auto-login process");
      this.startLogin();
      this.loginWithToken();
      this.componentUpdate();
      return;
    }
    this.componentUpdate();
    if (this.mockTestConfig?.bEnableLoginAutomaticSuccess) {
      this.onLoginSuccess("tmta_uprh", "fake_sess_value");
    }
  }

  startLogin() {
    this.bIsLoginInProcess = true;
    this.bIsLastLoginFailed = false;
    this.lastLoginFailureErrText = "";
  }

  loginWithEmailAndPassword() {
    this.startLogin();
    const mocked = ["bEnableLoginManualSuccess", "tmta_uprh", "bEnableLoginManualFailure", "loginManualFailureErrText"];
    if (this.answeredByMockTest(...mocked)) return;
    this.requestSessionLogin(Window.this.MainFrame.getVFSPath("/LoginWithEmailAndPassEndpoint"), {
      emailAddr: this.emailValue,
      password: this.passwordValue,
      ...this.sessionRequestTail(),
    });
  }

  loginWithToken() {
    const mocked = [
      "bEnableLoginAutomaticSuccess",
      "qeqc_axvc_fttu",
      "bEnableLoginAutomaticFailure",
      "loginAutomaticFailureErrText",
    ];
    if (this.answeredByMockTest(...mocked)) return;
    this.requestSessionLogin(Window.this.MainFrame.getVFSPath("/LoginWithTokenEndpoint"), {
      previousSessionToken: this.userSecretsConfig.lastAuthToken,
      ...this.sessionRequestTail(),
    });
  }

  // The keys that end both session-login requests, in their order.
  sessionRequestTail() {
    return { sessionType: "LauncherSession", userAgent: "Zelvane Launcher", bRememberMe: this.bRememberMe };
  }

  // The mock-test rows of a login, consulted only while mock tests are on: true when a row
  // answered in place of the request.
  answeredByMockTest(successSwitch, successReply, failureSwitch, failureCodeKey) {
    const config = this.mockTestConfig;
    if (config?.[successSwitch]) {
      this.onLoginSuccess(successReply, "fake_sess_value");
      return true;
    }
    if (config?.[failureSwitch]) {
      this.onLoginFailure(getLoginErrorText(config[failureCodeKey]));
      return true;
    }
    return false;
  }

  // Both logins: the reply's status is not looked at, only its body and its cookies.
  async requestSessionLogin(url, request) {
    const accountPage = Window.this.MainFrame.getVFSPath("/AccountPageURL");
    const [error, response] = await getPromiseResponse(
      fetchJsonDocument(requestTimeoutInMs, url, jsonDocumentBounds.loginReply, {
        method: "POST",
        headers: {
          Origin: accountPage,
          Referer: `${accountPage}/`,
          Accept: "application/json",
          "Content-Type": "application/json",
        },
        credentials: "include",
        body: JSON.stringify(request),
      }),
    );
    if (error && !isRefusedBody(error)) {
      log(`Login request failed: ${errorText(error)}`);
      this.onLoginFailure(getLoginErrorText("internalErrFetchFailure"));
      return;
    }
    // A reply that arrived larger than the page takes is one that it cannot read.
    let reply;
    let sessionToken;
    try {
      if (error) throw error;
      reply = await response.json();
      if (reply && reply.success) {
        sessionToken = sessionTokenOf(response.headers);
      }
    } catch (failure) {
      log(`Unable to read the login reply: ${errorText(failure)}`);
      this.onLoginFailure(getLoginErrorText("internalErrJSONParseFailure"));
      return;
    }
    if (!reply) {
      this.onLoginFailure(getLoginErrorText("internalErrMissingJSONResponse"));
    } else if (!reply.success) {
      this.onLoginFailure(getLoginErrorText(reply.error));
    } else if (!sessionToken) {
      // A session that cannot be resumed is no login: nothing to hand to the game.
      log(`The login reply carries no ${sessionCookieName} value.`);
      this.onLoginFailure(getLoginErrorText("internalErrJSONParseFailure"));
    } else {
      this.onLoginSuccess(reply, sessionToken);
    }
  }

  // Whatever fails on the way to the game page (a reply too deep to be written again, one
  // that the native side refuses) ends the login as a failure: the player is never left
  // waiting, and a remembered token that leads nowhere is forgotten.
  onLoginSuccess(reply, sessionToken) {
    log("Login sucessful.");
    try {
      LauncherManager.setAccountSessionLoginReplyJSON(JSON.stringify(reply), sessionToken);
      const remembered = this.bRememberMe;
      this.userSecretsConfig.bRememberUser = remembered;
      this.userSecretsConfig.lastUserEmail = remembered ? this.emailValue : "";
      this.userSecretsConfig.lastAuthToken = remembered ? sessionToken : "";
      LauncherManager.updateUserSecretsConfig(JSON.stringify(this.userSecretsConfig));
      Window.this.MainFrame.load_GamePage();
    } catch (failure) {
      log(`Unable to complete the login: ${errorText(failure)}`);
      this.onLoginFailure(getLoginErrorText("internalErrJSONParseFailure"));
    }
  }

  // Every failed login forgets the player, also one who had not asked to be remembered.
  onLoginFailure(text) {
    log("Login failed.");
    this.bIsLoginInProcess = false;
    this.bIsLastLoginFailed = true;
    this.lastLoginFailureErrText = text;
    this.userSecretsConfig.bRememberUser = false;
    this.userSecretsConfig.lastUserEmail = "";
    this.userSecretsConfig.lastAuthToken = "";
    LauncherManager.updateUserSecretsConfig(JSON.stringify(this.userSecretsConfig));
    this.componentUpdate({ passwordValue: "" });
  }

  isLoginButtonDisabled() {
    return (
      !this.emailValue ||
      !this.passwordValue ||
      !this.bIsValidEmail ||
      !this.bIsValidPassword ||
      this.bIsLoginInProcess ||
      this.bIsLauncherDataRetrievalInProgress ||
      this.bIsLauncherDataRetrievalErrored
    );
  }

  areInputsDisabled() {
    return this.bIsLoginInProcess || this.bIsLauncherDataRetrievalErrored;
  }

  render() {
    setTimeout(() => this.placeWindow(), 0);
    const busy = this.bIsLoginInProcess || this.bIsLauncherDataRetrievalInProgress;
    const inputsDisabled = this.areInputsDisabled();
    const errorShown = this.bIsLastLoginFailed || this.bIsLauncherDataRetrievalErrored;
    return (
      <div
        id="LoginPage-BaseFrame"
        role="window-caption"
        style={this.bHasWindowPositionBeenCorrected ? "" : "visibility: hidden"}
      >
        <WindowButtons dOnHotReload={() => Window.this.MainFrame.load_LoginPage()} />
        <img id="LoginPage-Logo" src="../../img/logo/ZIZ_Orbivale_Logo_No_Background_White.png" />
        <Container id="LoginPage-Form" flow="v" width="70%">
          <p class="LoginPage-Label">Email:</p>
          <input
            id="emailTextbox"
            class="LoginPage-Textbox"
            type="text"
            spellcheck="false"
            value={this.emailValue ?? ""}
            disabled={inputsDisabled}
          />
          <p class="LoginPage-ValidationText" style={shownIf(this.emailValue && !this.bIsValidEmail)}>
            Please enter a valid email address
          </p>
          <p class="LoginPage-Label">Password:</p>
          <input
            id="passwordTextbox"
            class="LoginPage-Textbox"
            type="password"
            value={this.passwordValue ?? ""}
            disabled={inputsDisabled}
          />
          <p class="LoginPage-ValidationText" style={shownIf(this.passwordValue && !this.bIsValidPassword)}>
            Please enter a valid password
          </p>
          <div id="LoginPage-RememberMeContainer" class={inputsDisabled ? "disabled" : ""}>
            <Checkbox
              id="LoginPage-RememberMeCheckbox"
              checked={String(this.bRememberMe)}
              dOnClick={() => this.toggleRememberMe()}
            />
            <p>Remember me</p>
          </div>
          <p id="LoginPage-ErrorBox" style={errorShown ? "" : "display: none"}>
            {this.launcherDataRetrievalErrText || this.lastLoginFailureErrText}
          </p>
          <button id="LoginPage-LoginButton" class={this.isLoginButtonDisabled() ? "disabled" : ""}>
            {busy ? <img class="LoginPage-ProgressCircle" src="../../img/common/ZIZ_ProgressCircle.png" /> : "LOGIN"}
          </button>
          <hr id="LoginPage-Rule" />
          <div id="LoginPage-Links">
            <button id="LoginPage-RegisterButton" class="LoginPage-Link">Register</button>
            <button id="LoginPage-ForgotPasswordButton" class="LoginPage-Link">Forgot Password</button>
          </div>
        </Container>
      </div>
    );
  }

  placeWindow() {
    if (this.bHasWindowPositionBeenCorrected) {
      setWindowDimensions(windowWidth, -1, frameSelector);
      return;
    }
    moveWindowToMiddleOfScreen(windowWidth, -1, frameSelector);
    this.componentUpdate({ bHasWindowPositionBeenCorrected: true });
    Window.this.MainFrame.show();
  }

  toggleRememberMe() {
    if (this.areInputsDisabled()) return;
    this.componentUpdate({ bRememberMe: !this.bRememberMe });
  }

  startLoginFromPlayer() {
    if (this.$("#LoginPage-LoginButton").classList.contains("disabled")) return;
    this.loginWithEmailAndPassword();
    this.componentUpdate();
  }

  ["on change at #emailTextbox"](event, box) {
    this.componentUpdate({ bIsValidEmail: NativeLoginPage.isValidEmail(box.value), emailValue: box.value });
  }

  ["on change at #passwordTextbox"](event, box) {
    this.componentUpdate({ bIsValidPassword: NativeLoginPage.isValidPassword(box.value), passwordValue: box.value });
  }

  ["on keyup at #emailTextbox"](event) {
    if (event.code === enterKeyCode) this.startLoginFromPlayer();
  }

  ["on keyup at #passwordTextbox"](event) {
    if (event.code === enterKeyCode) this.startLoginFromPlayer();
  }

  ["on click at #LoginPage-LoginButton"]() {
    this.startLoginFromPlayer();
  }

  // The box answers its own clicks (through its dOnClick); the rest of the row toggles it too.
  ["on click at #LoginPage-RememberMeContainer"](event) {
    if (!event.target.closest(".Button_Checkbox")) this.toggleRememberMe();
    return true;
  }

  ["on click at #LoginPage-RegisterButton"]() {
    env.launch(Window.this.MainFrame.getVFSPath("/AccountPageURL"));
  }

  ["on click at #LoginPage-ForgotPasswordButton"]() {
    env.launch(Window.this.MainFrame.getVFSPath("/AccountPageURL"));
  }
}

Window.this.isResizable = false;
document.on("ready", () => document.body.patch(<LoginPage />));
