#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "platform/platform.h"
#include "platform/win32/utf16.h"

namespace {

std::wstring fromEnvironment(const char* name) {
  return *vorbelune::toUtf16(vorbelune::systemPlatform().environment(name).value_or(""));
}

// The launcher's executable, named by the test's environment.
std::wstring launcherPath() { return fromEnvironment("VORBELUNE_EXE"); }

// Every resource by type, then identifier, with the languages it comes in.
using Inventory = std::map<WORD, std::map<WORD, std::set<WORD>>>;

BOOL CALLBACK language(HMODULE, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR inventory) {
  (*reinterpret_cast<Inventory*>(inventory))[LOWORD(type)][LOWORD(name)].insert(language);
  return TRUE;
}

BOOL CALLBACK name(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR inventory) {
  EXPECT_TRUE(IS_INTRESOURCE(name)) << "resources are numbered, not named";
  EnumResourceLanguagesW(module, type, name, language, inventory);
  return TRUE;
}

BOOL CALLBACK type(HMODULE module, LPWSTR type, LONG_PTR inventory) {
  EXPECT_TRUE(IS_INTRESOURCE(type));
  EnumResourceNamesW(module, type, name, inventory);
  return TRUE;
}

std::string_view bytes(HMODULE module, LPCWSTR type, WORD id) {
  const HRSRC found = FindResourceExW(module, type, MAKEINTRESOURCEW(id), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (found == nullptr) return {};
  return {static_cast<const char*>(LockResource(LoadResource(module, found))), SizeofResource(module, found)};
}

#pragma pack(push, 2)
struct GroupIconEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bitsPerPixel;
  DWORD size;
  WORD id;
};
#pragma pack(pop)

class ResourcesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(launcherPath().empty()) << "VORBELUNE_EXE names no file";
    module = LoadLibraryExW(launcherPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
  }
  void TearDown() override {
    if (module != nullptr) FreeLibrary(module);
  }
  HMODULE module = nullptr;
};

TEST_F(ResourcesTest, OnlyTheManifestAndOneIconGroupInUsEnglish) {
  Inventory inventory;
  EnumResourceTypesW(module, type, reinterpret_cast<LONG_PTR>(&inventory));
  const std::set<WORD> english = {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)};
  ASSERT_EQ(inventory.size(), 3u) << "only icons, their group and the manifest";
  EXPECT_EQ(inventory[LOWORD(RT_MANIFEST)], (std::map<WORD, std::set<WORD>>{{1, english}}));
  EXPECT_EQ(inventory[LOWORD(RT_GROUP_ICON)], (std::map<WORD, std::set<WORD>>{{1, english}}));
  EXPECT_EQ(inventory[LOWORD(RT_ICON)].size(), 7u);
  for (const auto& [id, languages] : inventory[LOWORD(RT_ICON)]) EXPECT_EQ(languages, english) << id;
}

TEST_F(ResourcesTest, TheIconGroupHoldsSevenSquare32BitPngImages) {
  const std::string_view group = bytes(module, RT_GROUP_ICON, 1);
  ASSERT_GE(group.size(), 6u);
  WORD count = 0;
  std::memcpy(&count, group.data() + 4, 2);
  ASSERT_EQ(count, 7);
  ASSERT_EQ(group.size(), 6 + count * sizeof(GroupIconEntry));
  std::set<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    GroupIconEntry entry;
    std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
    const int size = entry.width == 0 ? 256 : entry.width;
    sizes.insert(size);
    EXPECT_EQ(entry.height, entry.width);
    EXPECT_EQ(entry.bitsPerPixel, 32);

    const std::string_view image = bytes(module, RT_ICON, entry.id);
    ASSERT_GE(image.size(), 26u) << size;
    EXPECT_EQ(image.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8)) << size;
    const auto big_endian = [&](std::size_t at) {
      const auto* b = reinterpret_cast<const unsigned char*>(image.data() + at);
      return (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    };
    EXPECT_EQ(big_endian(16), size);
    EXPECT_EQ(big_endian(20), size);
    EXPECT_EQ(image[24], 8) << "bits per channel";
    EXPECT_EQ(image[25], 6) << "colour type: RGB with alpha";
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 64, 128, 256}));
}

TEST_F(ResourcesTest, TheManifestAsksForWhatTheLauncherNeeds) {
  const std::string manifest(bytes(module, RT_MANIFEST, 1));
  for (const char* setting : {
           R"(<assemblyIdentity type="win32" name="Lunaire.Vorbelune" version="1.0.0.0" processorArchitecture="*"/>)",
           R"(<description>Vorbelune - jeu de logique</description>)",
           R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
           R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
           R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)",
           R"(>true/pm</dpiAware>)",
           R"(>PerMonitorV2, PerMonitor</dpiAwareness>)",
       }) {
    EXPECT_NE(manifest.find(setting), std::string::npos) << setting;
  }
}

// The manifest is written from the build settings; with the default ones it is
// byte for byte the one Vorbelune has always shipped.
TEST_F(ResourcesTest, TheDefaultSettingsGiveVorbelunesOwnManifest) {
  std::ifstream in(std::filesystem::path(fromEnvironment("VORBELUNE_EXPECTED_MANIFEST")), std::ios::binary);
  ASSERT_TRUE(in) << "VORBELUNE_EXPECTED_MANIFEST names no file";
  const std::string expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(std::string(bytes(module, RT_MANIFEST, 1)), expected);
}

TEST_F(ResourcesTest, TheLauncherIsAGuiProgram) {
  const auto* dos =
      reinterpret_cast<const IMAGE_DOS_HEADER*>(reinterpret_cast<std::uintptr_t>(module) & ~std::uintptr_t{3});
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(reinterpret_cast<const char*>(dos) + dos->e_lfanew);
  EXPECT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
  EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

}  // namespace
