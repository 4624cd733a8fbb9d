/*
 * Loads one variant of the fake NVML library and drives it through two extra exports, one that
 * takes a script and one that returns the recorded calls as text. A test usually fills a script
 * with fake_nvml_script, changes some fields and hands it to script().
 */
#include "platform/testing/fake_nvml.h"

#include <cstring>
#include <sstream>

#include "platform/check.h"
#include "platform/nvml_api.h"

namespace brivane_platform::testing {

std::filesystem::path fake_nvml_folder(const std::string& variant) {
  return std::filesystem::path(BRIVANE_FAKE_NVML_DIR) / variant;
}

FakeNvml::FakeNvml(const std::string& variant) : folder_(fake_nvml_folder(variant)) {
  // folders() reads folder_, which is declared before library_ and already set here.
  auto library = load_library_from(nvml::kLibraryFile, folders());
  BRIVANE_CHECK(library.has_value(), "the fake NVML library of the tests is not built");
  library_ = std::move(*library);
}

std::filesystem::path FakeNvml::file() const { return folder_ / nvml::kLibraryFile; }

void FakeNvml::script(const FakeNvmlScript& script) {
  auto configure = library_->symbol("fake_nvml_configure");
  BRIVANE_CHECK(configure.has_value(), "the fake NVML library has no fake_nvml_configure");
  reinterpret_cast<void (*)(const FakeNvmlScript*)> (*configure)(&script);
}

std::vector<std::string> FakeNvml::calls() {
  auto calls = library_->symbol("fake_nvml_calls");
  BRIVANE_CHECK(calls.has_value(), "the fake NVML library has no fake_nvml_calls");
  std::istringstream text(reinterpret_cast<const char* (*)()>(*calls)());
  std::vector<std::string> out;
  // One call per line; empty text gives an empty list.
  for (std::string line; std::getline(text, line);) out.push_back(line);
  return out;
}

FakeNvmlScript fake_nvml_script(unsigned int count) {
  FakeNvmlScript script;
  // Zero is NVML's success code, so each *_result field starts as a success; utilization and
  // memory stay 0 too.
  std::memset(&script, 0, sizeof script);
  script.count = count;
  // Values differ by index: device 2 gets bus 3, 62 degrees and 103000 mW.
  for (unsigned int i = 0; i < count && i < 8; ++i) {
    script.devices[i].bus = i + 1;
    script.devices[i].celsius = 60 + i;
    script.devices[i].milliwatts = 100'000 + i * 1'500;
    script.devices[i].fans = 1;
    script.devices[i].rpm = 1000;
  }
  return script;
}

}  // namespace brivane_platform::testing
