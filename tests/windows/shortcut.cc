#include "shortcut.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

namespace vorbelune::test {
namespace {

// Releases a COM interface when it goes out of scope.
template <typename Interface>
struct Held {
  Interface* pointer = nullptr;
  ~Held() {
    if (pointer != nullptr) pointer->Release();
  }
};

}  // namespace

std::optional<Shortcut> readShortcut(const std::filesystem::path& link) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return std::nullopt;
  std::optional<Shortcut> result;
  {
    Held<IShellLinkW> shell_link;
    Held<IPersistFile> file;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&shell_link.pointer))) &&
        SUCCEEDED(shell_link.pointer->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.pointer))) &&
        SUCCEEDED(file.pointer->Load(link.c_str(), STGM_READ))) {
      Shortcut shortcut;
      wchar_t text[MAX_PATH] = {};
      if (shell_link.pointer->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH) == S_OK) shortcut.target = text;
      text[0] = L'\0';
      if (SUCCEEDED(shell_link.pointer->GetIconLocation(text, MAX_PATH, &shortcut.iconIndex))) shortcut.icon = text;
      result = shortcut;
    }
  }
  CoUninitialize();
  return result;
}

}  // namespace vorbelune::test
