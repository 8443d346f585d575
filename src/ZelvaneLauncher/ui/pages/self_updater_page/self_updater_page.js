import * as sys from "@sys";
import { Container, ProgressBar, ProgressText, WindowButtons } from "../../js/import_elements_common";
import {
  getPromiseResponse,
  isAddressAllowedFrom,
  isRefusedBody,
  moveWindowToMiddleOfScreen,
  setWindowDimensions,
} from "../../js/import_utilities";
import {
  maxLauncherFileCount,
  selfUpdaterTickIntervalInMs,
  supportEmailAddress,
} from "../../js/utilities/build_settings";

export const SelfUpdaterState = Object.freeze({
  DownloadingFile: 1,
  ChecksumComparison: 2,
  Complete: 3,
  Errored: 4,
});

const windowWidth = 400;

const errorTexts = {
  prepare:
    "Error: Unable to create self_update directory. Please ensure that launcher is started with proper user rights that allow creation of directories.",
  download:
    "Error: Unable to download required files. Please update the firewall configuration if needed, and ensure that Zelvane Launcher is able to connect to internet.",
  save: "Error: Unable to save required files. Please ensure that launcher is started with proper user rights that allow file creation.",
  unknown: `Error: An unknown error occured, please contact ${supportEmailAddress}`,
  programming: `Error: A programming error occured, please contact ${supportEmailAddress}`,
};

function log(text) {
  LauncherManager.log(text);
}

function errorText(error) {
  return error?.message ?? String(error);
}

// A file path of the launcher file information names a file inside the update folder: it is
// not empty, not rooted (no leading separator, no drive) and has no ".." element. Both "/" and
// "\" separate elements.
function isInsideUpdateFolder(fileRelativeURL) {
  if (typeof fileRelativeURL !== "string" || fileRelativeURL === "" || /^([\\/]|[A-Za-z]:)/.test(fileRelativeURL)) {
    return false;
  }
  return !fileRelativeURL.split(/[\\/]/).includes("..");
}

// Why the page cannot carry out the update that the launcher file information describes, or
// null when it can: every file must stay inside the update folder and have a size, and there
// must be something to download and verify, in no more files than a release has. A release is
// a few dozen files; the page verifies one per tick, so a list far longer would keep it busy
// for hours, and the release tool publishes no more files than this bound.
function launcherFileInfoProblem(files, totalWantedBytes) {
  if (files.length === 0) return "it lists no files";
  if (files.length > maxLauncherFileCount) {
    return `it lists ${files.length} files, more than the ${maxLauncherFileCount} of a release`;
  }
  for (const file of files) {
    if (!isInsideUpdateFolder(file.fileRelativeURL)) {
      return `the file path ${JSON.stringify(file.fileRelativeURL)} leaves the update folder`;
    }
    if (!Number.isInteger(file.totalBytes) || file.totalBytes < 0) {
      return `the file ${JSON.stringify(file.fileRelativeURL)} has a size of ${file.totalBytes} bytes`;
    }
  }
  if (totalWantedBytes === 0) return "its files add up to 0 bytes";
  return null;
}

// The programs of a release keep the name "*.exe" on every platform. Where files carry
// permissions, a program is saved executable, so that the self-updater and the new launcher
// can be started; everything else is saved as data.
function filePermissions(fileRelativeURL) {
  return /\.exe$/i.test(fileRelativeURL) ? 0o777 : 0o666;
}

async function saveFile(path, bytes, permissions) {
  const file = await sys.fs.open(path, "w+", permissions);
  try {
    await file.write(bytes);
  } finally {
    await file.close();
  }
}

// The "LAUNCHER UPDATE" page: downloads every file of the launcher file information into the
// update folder one after the other, has each hashed natively and compared with its published
// checksum, then starts the self-updater program and closes the window. Any failure stops the
// page on an error text.
export class LauncherUpdaterPage extends Element {
  selfUpdaterState = SelfUpdaterState.DownloadingFile;
  errorText = "Error.";
  taskProgress = 0.0;
  previousTickDownloadedBytes = 0;
  currentTaskCompletedBytes = 0;
  totalWantedBytes = 0;
  speedInBytesPerSecond = 5325000;
  launcherFileInfo = null;
  checksumIndex = 0;
  bHasPositionBeenCorrectedOnce = false;
  start;

  componentDidMount() {
    this.launcherFileInfo = JSON.parse(NativeSelfUpdaterPage.getLauncherFileInfoJson());
    this.totalWantedBytes = this.launcherFileInfo.files.reduce((sum, file) => sum + file.totalBytes, 0);
    const problem = launcherFileInfoProblem(this.launcherFileInfo.files, this.totalWantedBytes);
    if (problem) {
      log(`Launcher Self Update: Refusing the launcher file information: ${problem}.`);
      this.setErrored(errorTexts.unknown);
    } else if (NativeSelfUpdaterPage.prepareSelfUpdateDirectory()) {
      this.startDownloadLauncherFiles();
    } else {
      this.setErrored(errorTexts.prepare);
    }
    setInterval(() => this.tick(), selfUpdaterTickIntervalInMs);
  }

  setErrored(text) {
    this.selfUpdaterState = SelfUpdaterState.Errored;
    this.errorText = text;
  }

  // Ends a step of the update on an error text.
  fail(text) {
    this.setErrored(text);
    this.componentUpdate();
    return false;
  }

  async startDownloadLauncherFiles() {
    log("Launcher Self Update: Starting to download files.");
    const { baseDownloadURL, files } = this.launcherFileInfo;
    const launcherInfoAddress = Window.this.MainFrame.getVFSPath("/LauncherInfoJson");
    for (const [fileID, file] of files.entries()) {
      if (!(await this.downloadLauncherFile(baseDownloadURL, launcherInfoAddress, fileID, file))) return;
    }
    log("Launcher Self Update: File download completed.");
    this.startVerifyingChecksums();
  }

  // Downloads one file into the update folder; false when the update stopped on an error. The
  // launcher file information was read from launcherInfoAddress, which decides what it may name.
  async downloadLauncherFile(baseDownloadURL, launcherInfoAddress, fileID, file) {
    try {
      const options = {
        method: "GET",
        headers: {
          Accept: "application/binary",
          "Content-Type": "application/binary",
          "Cache-Control": "no-cache",
        },
        cache: "no-cache",
        sync: false,
        // A body longer than the listed size cannot match its checksum: the engine refuses
        // it while it streams, and it fails as a mismatch does, with nothing saved.
        maxBodyBytes: file.totalBytes,
        downloadProgress: (fetchedInBytes, totalInBytes) => this.fetchUpdate(fileID, fetchedInBytes, totalInBytes),
      };
      // The changing query keeps the file from being answered from a cache.
      const endPoint = `${baseDownloadURL}/${file.fileRelativeURL}?dummy-variable=${Date.now()}`;
      log(`Starting to download file: ${endPoint}.`);
      const [error, response] = isAddressAllowedFrom(endPoint, launcherInfoAddress)
        ? await getPromiseResponse(fetch(endPoint, options))
        : [new Error(`The launcher information from ${launcherInfoAddress} may not name ${endPoint}.`)];
      if (isRefusedBody(error)) {
        log(`Launcher Self Update: ${errorText(error)}`);
        log(`File checksum does not match: ${file.fileRelativeURL}.`);
        return this.fail(errorTexts.programming);
      }
      if (error) {
        log(`Launcher Self Update: Unable to download file with path: ${endPoint}.`);
        log(`Launcher Self Update: ${errorText(error)}`);
        return this.fail(errorTexts.download);
      }
      // Whatever body of the listed size or less arrives is saved: a wrong one fails its
      // checksum comparison.
      const bytes = await response.arrayBuffer();
      log(`Download complete: ${endPoint}.`);
      this.fetchUpdate(fileID, file.totalBytes, file.totalBytes);
      this.componentUpdate();

      const path = `${NativeSelfUpdaterPage.getFileSaveDirectoryString()}/${file.fileRelativeURL}`.replaceAll("\\", "/");
      log(`Saving file: ${path}.`);
      try {
        await saveFile(path, bytes, filePermissions(file.fileRelativeURL));
      } catch (saveError) {
        log(`Launcher Self Update: Unable to save file to path: ${path}.${errorText(saveError)}`);
        return this.fail(errorTexts.save);
      }
      return true;
    } catch (unknownError) {
      log(`An unknown error occured: ${errorText(unknownError)}.`);
      return this.fail(errorTexts.unknown);
    }
  }

  // The download progress of one file. A compressed transfer counts other bytes than the
  // file has, so its counts are scaled to the file's size; a transfer of unknown size
  // counts only once it has ended.
  fetchUpdate(fileID, fetchedInBytes, totalInBytes) {
    const { files } = this.launcherFileInfo;
    const file = files[fileID];
    file.downloadedBytes = fetchedInBytes * (file.totalBytes / totalInBytes);
    this.currentTaskCompletedBytes = files.reduce(
      (sum, each) => (Number.isFinite(each.downloadedBytes) && each.downloadedBytes ? sum + each.downloadedBytes : sum),
      0,
    );
    this.taskProgress = this.currentTaskCompletedBytes / this.totalWantedBytes;
    this.componentUpdate();
  }

  startVerifyingChecksums() {
    log("Launcher Self Update: Starting file hash check.");
    this.componentUpdate({
      selfUpdaterState: SelfUpdaterState.ChecksumComparison,
      checksumIndex: 0,
      currentTaskCompletedBytes: 0,
      taskProgress: 0.0,
    });
    NativeSelfUpdaterPage.startCalculatingFileHash(this.launcherFileInfo.files[0].fileRelativeURL);
  }

  tick() {
    const now = Date.now();
    const elapsed = this.start === undefined ? 0 : now - this.start;
    this.start = now;
    if (elapsed > 0) {
      this.speedInBytesPerSecond = (this.currentTaskCompletedBytes - this.previousTickDownloadedBytes) / (elapsed / 1000);
      this.previousTickDownloadedBytes = this.currentTaskCompletedBytes;
    }
    if (
      this.selfUpdaterState === SelfUpdaterState.ChecksumComparison &&
      NativeSelfUpdaterPage.isFileHashCalculationComplete() &&
      !this.verifyCalculatedFileHash()
    ) {
      return;
    }
    this.componentUpdate();
  }

  // Compares the finished hash with the published checksum, then hashes the next file or,
  // after the last one, starts the self-updater. Every file is verified, also files of 0
  // bytes. False when the tick ends here.
  verifyCalculatedFileHash() {
    const result = JSON.parse(NativeSelfUpdaterPage.getCalculatedFileHashJSON());
    if (result.error) {
      log(`Filehash check error occured. ${result.error}`);
      return this.fail(errorTexts.programming);
    }
    const { files } = this.launcherFileInfo;
    const file = files[this.checksumIndex];
    if (file.checksum !== result.fileHash) {
      log(`File checksum does not match: ${file.fileRelativeURL}.`);
      return this.fail(errorTexts.programming);
    }
    this.currentTaskCompletedBytes += file.totalBytes;
    this.taskProgress = this.currentTaskCompletedBytes / this.totalWantedBytes;
    this.componentUpdate();
    if (this.checksumIndex + 1 < files.length) {
      this.checksumIndex += 1;
      NativeSelfUpdaterPage.startCalculatingFileHash(files[this.checksumIndex].fileRelativeURL);
      return true;
    }
    log("Launcher Self Update: File hash check complete. Launching self updater executable.");
    this.componentUpdate({ selfUpdaterState: SelfUpdaterState.Complete });
    NativeSelfUpdaterPage.startSelfUpdaterExecutable();
    Window.this.close();
    return false;
  }

  getSelfUpdaterStateText() {
    switch (this.selfUpdaterState) {
      case SelfUpdaterState.DownloadingFile:
        return "Downloading Files...";
      case SelfUpdaterState.ChecksumComparison:
        return "Verifying Download...";
      case SelfUpdaterState.Complete:
        return "Launching self updater executable...";
      default:
        return this.errorText;
    }
  }

  // Sizes and speeds are shown in the decimal unit that suits the whole download.
  sizeUnit() {
    if (this.totalWantedBytes > 1000 * 1000 * 1000) return ["GB", 1000 * 1000 * 1000];
    if (this.totalWantedBytes > 1000 * 1000) return ["MB", 1000 * 1000];
    return ["kB", 1000];
  }

  getPercentageProgressText() {
    return `( ${(this.taskProgress * 100).toFixed(1)}% )`;
  }

  getSizeProgressText() {
    const [unit, bytesPerUnit] = this.sizeUnit();
    const done = (this.currentTaskCompletedBytes / bytesPerUnit).toFixed(1);
    const total = (this.totalWantedBytes / bytesPerUnit).toFixed(1);
    return `[ ${done} / ${total} ${unit} ]`;
  }

  getDownloadSpeedText() {
    const [unit, bytesPerUnit] = this.sizeUnit();
    return `${(this.speedInBytesPerSecond / bytesPerUnit).toFixed(2)} ${unit}/s`;
  }

  hotReloadButton_OnClick() {
    Window.this.MainFrame.load_SelfUpdaterPage();
  }

  render() {
    if (!this.bHasPositionBeenCorrectedOnce) {
      setTimeout(() => moveWindowToMiddleOfScreen(windowWidth), 0);
      this.bHasPositionBeenCorrectedOnce = true;
    }
    setTimeout(() => setWindowDimensions(windowWidth), 0);
    const errored = this.selfUpdaterState === SelfUpdaterState.Errored;
    return (
      <div id="BaseFrame" role="window-caption">
        <WindowButtons
          titleText="LAUNCHER UPDATE"
          titleId="Text_Settings"
          dOnHotReload={() => this.hotReloadButton_OnClick()}
        />
        <Container id="Container_Content" flow="v" width="80%">
          <ProgressText
            stateText={this.getSelfUpdaterStateText()}
            bProgressPercentageVisible={!errored}
            progressPercentageText={this.getPercentageProgressText()}
            bProgressSizeVisible={!errored}
            progressSizeText={this.getSizeProgressText()}
            bDownloadSpeedVisible={this.selfUpdaterState === SelfUpdaterState.DownloadingFile}
            downloadSpeedText={this.getDownloadSpeedText()}
          />
          <ProgressBar taskProgress={this.taskProgress} />
        </Container>
      </div>
    );
  }
}

Window.this.isResizable = false;
document.on("ready", () => document.body.patch(<LauncherUpdaterPage />));
