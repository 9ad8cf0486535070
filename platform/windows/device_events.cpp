// Device events on Windows: the class's devices through SetupAPI, their
// arrivals and removals through device notifications to a message-only
// window of the watch's own thread, and a folder's entries through
// ReadDirectoryChangesW on the same thread.
#include "platform/device_events.h"

#include <cstring>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/debug_out.h"
#include "platform/windows/class_devices.h"

namespace plat {
namespace {

constexpr wchar_t kWindowClass[] = L"VelkSNDeviceWatch";

// The cast holds because wchar_t is 16 bits wide on Windows.
std::wstring WideFolder(const std::string& folder) {
  const std::u16string wide = AnsiToUtf16(folder);
  return std::wstring(reinterpret_cast<const wchar_t*>(wide.data()), wide.size());
}

// One thread, running Run, owns the window, the folder handle and the pending read; other threads
// only start it and signal stop_. The handler is called on that thread, possibly before Start has
// returned, so it must do its own locking and must not destroy the watch, since a thread cannot
// join itself.
class WindowsDeviceWatch final : public DeviceEventWatch {
 public:
  WindowsDeviceWatch(const GUID& classGuid, bool watchClass, std::wstring folder,
                     DeviceEventHandler handler)
      : classGuid_(classGuid),
        watchClass_(watchClass),
        folder_(std::move(folder)),
        handler_(std::move(handler)) {
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ~WindowsDeviceWatch() override {
    // After a failed Start the thread is already joined or was never made. Otherwise it must end
    // before the handles close, as it waits on stop_.
    if (thread_.joinable()) {
      SetEvent(stop_);
      thread_.join();
    }
    CloseHandle(stop_);
    CloseHandle(ready_);
  }
  WindowsDeviceWatch(const WindowsDeviceWatch&) = delete;
  WindowsDeviceWatch& operator=(const WindowsDeviceWatch&) = delete;

  // Starts the thread; false when neither source could be watched.
  bool Start() {
    if (!stop_ || !ready_) return false;
    thread_ = std::thread([this] { Run(); });
    // Run sets watching_ before it signals ready_, so this wait is what makes the plain bool
    // readable here.
    WaitForSingleObject(ready_, INFINITE);
    if (!watching_) {
      SetEvent(stop_);
      thread_.join();
    }
    return watching_;
  }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DEVICECHANGE) {
      auto* self = reinterpret_cast<WindowsDeviceWatch*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      DeviceEvent event;
      // The pointer is null for a message that comes before OpenWindow has stored it.
      if (self && ClassEventFromMessage(wParam, lParam, self->classGuid_, event)) {
        self->handler_(event);
      }
      return TRUE;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

  // Must run on the watch's thread, because a window's messages go to the thread that created it.
  bool OpenWindow() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);  // already registered by an earlier watch: fine
    window_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              wc.hInstance, nullptr);
    if (!window_) return false;
    // Stored before the registration, so that the first notification already finds its object.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = classGuid_;
    // A message-only window gets no broadcasts, so device changes reach it only through this
    // registration.
    registration_ = RegisterDeviceNotificationW(window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (!registration_) {
      DebugPrintf("device notifications refused (%lu)", GetLastError());
      DestroyWindow(window_);
      window_ = nullptr;
      return false;
    }
    return true;
  }

  bool OpenFolder() {
    // Opening a folder takes the backup flag; the overlapped flag lets a read stay pending while
    // the thread waits for other things. Full sharing leaves others free to rename or delete.
    folderHandle_ =
        CreateFileW(folder_.c_str(), FILE_LIST_DIRECTORY,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (folderHandle_ == INVALID_HANDLE_VALUE) {
      // CloseFolder tests for null, which INVALID_HANDLE_VALUE is not.
      folderHandle_ = nullptr;
      return false;
    }
    folderEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return folderEvent_ != nullptr && ReadFolder();
  }

  // Starts one read, which reports one batch of changes, so it has to be called again after each
  // batch. The system writes to overlapped_ and changes_ until the read ends; neither may move or
  // be reused before then. Subfolders are not watched.
  bool ReadFolder() {
    std::memset(&overlapped_, 0, sizeof overlapped_);
    overlapped_.hEvent = folderEvent_;
    ResetEvent(folderEvent_);
    if (!ReadDirectoryChangesW(folderHandle_, changes_.data(),
                               static_cast<DWORD>(changes_.size() * sizeof changes_[0]), FALSE,
                               FILE_NOTIFY_CHANGE_FILE_NAME, nullptr, &overlapped_, nullptr)) {
      DebugPrintf("folder watch given up (%lu)", GetLastError());
      return false;
    }
    return true;
  }

  void FolderChanged() {
    DWORD bytes = 0;
    if (!GetOverlappedResult(folderHandle_, &overlapped_, &bytes, FALSE)) {
      // Only the folder is given up; Run goes on with the window and stop_.
      CloseFolder();
      return;
    }
    // A zero count: more changed than the buffer held. Nothing is told for
    // those; the station lists the folder again on its own schedule.
    const auto* base = reinterpret_cast<const std::uint8_t*>(changes_.data());
    for (DWORD at = 0; at + sizeof(FILE_NOTIFY_INFORMATION) <= bytes;) {
      const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(base + at);
      // The length is in bytes and the name has no terminator: "a.txt" is 10 bytes, so 5
      // characters.
      const std::size_t chars = info->FileNameLength / sizeof(wchar_t);
      if (at + offsetof(FILE_NOTIFY_INFORMATION, FileName) + info->FileNameLength > bytes) break;
      DeviceEvent event;
      event.source = DeviceEvent::Source::kFolderEntry;
      event.entry = Utf16ToAnsi(
          std::u16string_view(reinterpret_cast<const char16_t*>(info->FileName), chars));
      // A rename within the folder comes as two records, told as a removal of the old name and an
      // arrival of the new one.
      switch (info->Action) {
        case FILE_ACTION_ADDED:
        case FILE_ACTION_RENAMED_NEW_NAME:
          event.arrival = true;
          handler_(event);
          break;
        case FILE_ACTION_REMOVED:
        case FILE_ACTION_RENAMED_OLD_NAME:
          event.arrival = false;
          handler_(event);
          break;
        default:
          break;
      }
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
    // Only now, with every record used, may the buffer be handed back to the system.
    if (!ReadFolder()) CloseFolder();
  }

  void CloseFolder() {
    if (folderHandle_) {
      // Cancelling only asks for the end of the read; the wait below makes sure the system has
      // finished with the buffer and overlapped_ before they can go away.
      CancelIoEx(folderHandle_, &overlapped_);
      DWORD ignored = 0;
      GetOverlappedResult(folderHandle_, &overlapped_, &ignored, TRUE);
      CloseHandle(folderHandle_);
    }
    if (folderEvent_) CloseHandle(folderEvent_);
    // Nulls make a second call harmless: Run calls this at its end even when FolderChanged already
    // has.
    folderHandle_ = nullptr;
    folderEvent_ = nullptr;
  }

  void Run() {
    const bool classWatched = watchClass_ && OpenWindow();
    const bool folderWatched = !folder_.empty() && OpenFolder();
    // One source is enough to keep the watch alive. With neither, the loop is skipped and the
    // cleanup below still runs.
    watching_ = classWatched || folderWatched;
    SetEvent(ready_);
    while (watching_) {
      HANDLE waits[2] = {stop_, folderEvent_};
      // The folder's event is left out once CloseFolder has cleared it, as a null handle would
      // make the wait fail.
      const DWORD count = folderEvent_ ? 2 : 1;
      // The result is 0 for stop_, 1 for the folder and the count itself for window messages. The
      // lowest signalled index wins, so a stop goes before pending changes.
      const DWORD woke = MsgWaitForMultipleObjects(count, waits, FALSE, INFINITE, QS_ALLINPUT);
      if (woke == WAIT_OBJECT_0) break;
      if (count == 2 && woke == WAIT_OBJECT_0 + 1) {
        FolderChanged();
        continue;
      }
      // The queue is emptied in full, because the next wait wakes only for messages that arrive
      // after this look.
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    if (registration_) UnregisterDeviceNotification(registration_);
    // Done here because only the thread that created a window can destroy it.
    if (window_) DestroyWindow(window_);
    CloseFolder();
  }

  GUID classGuid_;
  bool watchClass_;
  std::wstring folder_;
  DeviceEventHandler handler_;
  HANDLE stop_ = nullptr;
  HANDLE ready_ = nullptr;
  bool watching_ = false;
  std::thread thread_;
  HWND window_ = nullptr;
  HDEVNOTIFY registration_ = nullptr;
  HANDLE folderHandle_ = nullptr;
  HANDLE folderEvent_ = nullptr;
  OVERLAPPED overlapped_{};
  std::vector<DWORD> changes_ = std::vector<DWORD>(16384);  // DWORD-aligned, 64 KiB
};

}  // namespace

// A malformed class identifier visits nothing.
void ForEachClassDevice(const DeviceClass& deviceClass,
                        const std::function<bool(const std::string& location)>& visit) {
  GUID guid{};
  if (!ClassGuid(deviceClass.identifier, guid)) return;
  ForEachClassInterface(SystemSetupApi(), guid, visit);
}

std::unique_ptr<DeviceEventWatch> WatchDeviceEvents(const DeviceClass& deviceClass,
                                                    const std::string& folder,
                                                    DeviceEventHandler handler) {
  GUID guid{};
  // A malformed identifier does not fail the call: the folder alone is then watched, and null
  // comes back only if that cannot be done either. An empty folder name means no folder watch.
  const bool watchClass = ClassGuid(deviceClass.identifier, guid);
  auto watch = std::make_unique<WindowsDeviceWatch>(guid, watchClass, WideFolder(folder),
                                                    std::move(handler));
  if (!watch->Start()) return nullptr;
  return watch;
}

}  // namespace plat
