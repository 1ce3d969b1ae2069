/*
 * Free functions that reach the Device behind a plain IDirect3DDevice9 pointer. Each one casts
 * with AsDevice and forwards the call; when the pointer is not a Device it returns false or zero,
 * or does nothing. The screenshot helpers build the PNG path from QSB_SCREENSHOT_DIR and write a
 * text file of frame facts beside it. The shader program source factory is kept in one
 * process-wide atomic, which Device::Create reads.
 */
#include "platform/d3d9/D3D9Ext.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/d3d9/Device.h"
#include "platform/d3d9/FrameStats.h"

namespace d3d9 {
namespace {

// dynamic_cast yields null for a null pointer or for any other IDirect3DDevice9 implementation,
// and each wrapper below turns that null into its failure result.
Device* AsDevice(IDirect3DDevice9* device) {
  return dynamic_cast<Device*>(device);
}

}  // namespace

bool WriteScreenshot(IDirect3DDevice9* device, const std::string& path) {
  Device* d = AsDevice(device);
  return d && d->WriteScreenshot(path);
}

bool WriteScreenshot(const std::string& path) {
  Device* d = PresentingDevice();
  return d && d->WriteScreenshot(path);
}

std::string ScreenshotPath(const std::string& name) {
  // Shared by every call in the process, so unnamed shots are numbered 1, 2, 3 in call order, even
  // when the calls come from several threads.
  static std::atomic<int> counter{0};
  const char* dir = std::getenv("QSB_SCREENSHOT_DIR");
  std::string folder = dir && *dir ? dir : ".";
  std::string file = name;
  if (file.empty()) file = "screenshot-" + std::to_string(++counter);
  // Keep the name one plain file-name component.
  for (char& c : file)
    if (c == '/' || c == '\\') c = '_';
  // After the slash replacement a name such as "a/b" becomes "a_b". The names "." and ".." on
  // their own would point at a folder, so they are replaced.
  if (file == "." || file == "..") file = "screenshot";
  return folder + "/" + file + ".png";
}

bool WriteScreenshotInfo(const std::string& pngPath, const win32::PresentedFrame& frame) {
  std::string path = pngPath;
  // Example: "shots/x.png" becomes "shots/x.txt"; a path without the extension just gets ".txt"
  // appended.
  if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".png") == 0) path.resize(path.size() - 4);
  path += ".txt";
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) return false;
  std::fprintf(file, "frame %u\nclock %u\n", unsigned(frame.number), unsigned(frame.clock));
  // A fixed step of zero from the environment writes no step line.
  if (const DWORD step = win32::FixedStepFromEnvironment()) std::fprintf(file, "step %u\n", unsigned(step));
  return std::fclose(file) == 0;
}

std::string TakeScreenshot(const std::string& name) {
  const std::string path = ScreenshotPath(name);
  return WriteScreenshot(path) ? path : std::string();
}

bool ReadPresentedFrame(IDirect3DDevice9* device, std::vector<uint32_t>& pixels, UINT& width, UINT& height) {
  Device* d = AsDevice(device);
  return d && d->ReadLastFrame(pixels, width, height);
}

bool RendersToWindow(IDirect3DDevice9* device) {
  Device* d = AsDevice(device);
  return d && d->RendersToWindow();
}

bool ReadWindowFrame(IDirect3DDevice9* device, std::vector<uint32_t>& pixels, UINT& width, UINT& height) {
  Device* d = AsDevice(device);
  return d && d->ReadWindowFrame(pixels, width, height);
}

void ForceCooperativeLevel(IDirect3DDevice9* device, HRESULT level) {
  if (Device* d = AsDevice(device)) d->ForceCooperativeLevel(level);
}

void SetDeviceFocusLost(IDirect3DDevice9* device, bool lost) {
  if (Device* d = AsDevice(device)) d->SetFocusLost(lost);
}

namespace {
std::atomic<ProgramSourceFactory> g_shaderSourceFactory{nullptr};
}  // namespace

void SetShaderProgramSourceFactory(ProgramSourceFactory factory) {
  g_shaderSourceFactory = factory;
}

ProgramSourceFactory ShaderProgramSourceFactory() {
  return g_shaderSourceFactory.load();
}

void InstallShaderProgramSource(IDirect3DDevice9* device, std::unique_ptr<IProgramSource> source) {
  if (Device* d = AsDevice(device)) d->SetShaderSource(std::move(source));
}

size_t ProgramCount(IDirect3DDevice9* device) {
  Device* d = AsDevice(device);
  return d ? d->ProgramCount() : 0;
}

void MarkFrameSection(int section) {
  ProcessFrameStats().MarkSection(section);
}

void MarkDrawPass(const char* name) {
  ProcessFrameStats().MarkPass(name);
}

void SetSkippedDrawPasses(const char* list) {
  ProcessFrameStats().SetSkippedPasses(list);
}

}  // namespace d3d9
