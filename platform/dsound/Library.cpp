// The library's face: its exports, its COM classes (registered with the
// Win32 stand-in's class table when the library loads), device enumeration
// and the private property set that describes a device.
#include <cstring>
#include <new>
#include <string>

#include "platform/dsound/Objects.h"

extern "C" {
// Defines the class and interface identifiers this library answers to, then the pieces a client
// reaches through them. The create functions build a Device and initialise it for the requested
// device GUID. The enumerator reports a primary entry followed by each listed output device.
// DllGetClassObject hands out one of two static class factories. A static object registers the
// device factory with the Win32 class table at load and unregisters it at unload; the property-set
// factory is reached only through DllGetClassObject.
const CLSID CLSID_DirectSound = {0x47D4D946, 0x62E8, 0x11CF, {0x93, 0xBC, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const CLSID CLSID_DirectSound8 = {0x3901CC3F, 0x84B5, 0x4FA4, {0xBA, 0x35, 0xAA, 0x81, 0x72, 0xB8, 0xA0, 0x9B}};
const CLSID CLSID_DirectSoundPrivate = {0x11AB3EC0, 0x25EC, 0x11D1, {0xA4, 0xD8, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
const IID IID_IDirectSound = {0x279AFA83, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const IID IID_IDirectSound8 = {0xC50A7E93, 0xF395, 0x4834, {0x9E, 0xF6, 0x7F, 0xA9, 0x9D, 0xE5, 0x09, 0x66}};
const IID IID_IDirectSoundBuffer = {0x279AFA85, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const IID IID_IDirectSoundBuffer8 = {0x6825A449, 0x7524, 0x4D82, {0x92, 0x0F, 0x50, 0xE3, 0x6A, 0xB3, 0xAB, 0x1E}};
const IID IID_IDirectSound3DListener = {0x279AFA84, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const IID IID_IDirectSound3DBuffer = {0x279AFA86, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const IID IID_IDirectSoundNotify = {0xB0210783, 0x89CD, 0x11D0, {0xAF, 0x08, 0x00, 0xA0, 0xC9, 0x25, 0xCD, 0x16}};
const IID IID_IKsPropertySet = {0x31EFAC30, 0x515C, 0x11D0, {0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93}};
const GUID DS3DALG_DEFAULT = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const GUID DS3DALG_NO_VIRTUALIZATION = {0xC241333F, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
const GUID DS3DALG_HRTF_FULL = {0xC2413340, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
const GUID DS3DALG_HRTF_LIGHT = {0xC2413342, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
const GUID DSPROPSETID_DirectSoundDevice = {
    0x84624F82, 0x25EC, 0x11D1, {0xA4, 0xD8, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
const GUID DSDEVID_DefaultPlayback = {0xDEF00000, 0x9C6D, 0x47ED, {0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03}};
}

// Returned for an unknown property id inside the known set, and for an unknown set, respectively.
#define E_PROP_ID_UNSUPPORTED ((HRESULT)0x80070490L)
#define E_PROP_SET_UNSUPPORTED ((HRESULT)0x80070492L)

namespace dsound::detail {
namespace {

// The private property set: descriptions of the playback devices.
class PropertySet final : public IKsPropertySet {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IKsPropertySet) {
      *object = static_cast<IKsPropertySet*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_references; }
  // The count starts at one. The Release that brings it to zero deletes the object, which is why
  // the destructor is private and instances live only on the heap.
  ULONG Release() override {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }

  // The caller fills DeviceId in the record at data. The lookup keeps the last device with that
  // GUID, while GUID_NULL or DSDEVID_DefaultPlayback select the first listed device whenever any
  // exists. The three strings are packed after the record in the caller's own buffer.
  HRESULT Get(REFGUID set, ULONG id, LPVOID, ULONG, LPVOID data, ULONG length, PULONG returned) override {
    if (returned) *returned = 0;
    if (!(set == DSPROPSETID_DirectSoundDevice)) return E_PROP_SET_UNSUPPORTED;
    if (id != DSPROPERTY_DIRECTSOUNDDEVICE_DESCRIPTION_A) return E_PROP_ID_UNSUPPORTED;
    {
      // An injected fault returns before the buffer is checked. The lock is scoped so it is
      // released before the device list is built.
      Mixer& m = Mixer::Get();
      std::lock_guard lock(m.mutex);
      if (m.faults.failDescription) return m.faults.descriptionResult;
    }
    using Record = DSPROPERTY_DIRECTSOUNDDEVICE_DESCRIPTION_A_DATA;
    // The buffer is too small even for the record, so the record size is reported and the caller
    // can retry.
    if (!data || length < sizeof(Record)) {
      if (returned) *returned = sizeof(Record);
      return E_INVALIDARG;
    }
    auto* record = static_cast<Record*>(data);
    const GUID wanted = record->DeviceId;
    const std::vector<OutputDevice> devices = ListOutputDevices();
    const OutputDevice* found = nullptr;
    for (const OutputDevice& d : devices)
      if (d.guid == wanted) found = &d;
    if ((wanted == GUID_NULL || wanted == DSDEVID_DefaultPlayback) && !devices.empty()) found = &devices.front();
    if (!found) return DSERR_NODRIVER;

    const std::string module = found->module;
    const std::string interfaceName = "qsb:" + found->module;
    // Example: description "Speakers" (8 chars), module "out" (3) and interface "qsb:out" (7) need
    // sizeof(Record) + 9 + 4 + 8 bytes.
    const size_t need = sizeof(Record) + found->description.size() + 1 + module.size() + 1 + interfaceName.size() + 1;
    if (need > 0xFFFFFFFFu) return E_OUTOFMEMORY;
    record->Type = DIRECTSOUNDDEVICE_TYPE_WDM;
    record->DataFlow = DIRECTSOUNDDEVICE_DATAFLOW_RENDER;
    record->DeviceId = found->guid;
    // The device's index in the list just built.
    record->WaveDeviceId = static_cast<ULONG>(found - devices.data());
    // Pointers are cleared first, so a record-only answer carries no stale pointers.
    record->Description = record->Module = record->Interface = nullptr;
    if (returned) *returned = static_cast<ULONG>(need);
    if (length < need) return S_OK;  // the caller asks again with room for the strings
    char* text = reinterpret_cast<char*>(record + 1);
    // Copies a string with its terminator to the next free byte after the record and returns where
    // it landed. The cursor then moves past the terminator.
    auto put = [&](const std::string& s) {
      std::memcpy(text, s.c_str(), s.size() + 1);
      char* at = text;
      text += s.size() + 1;
      return at;
    };
    record->Description = put(found->description);
    record->Module = put(module);
    record->Interface = put(interfaceName);
    return S_OK;
  }

  HRESULT Set(REFGUID set, ULONG, LPVOID, ULONG, LPVOID, ULONG) override {
    return set == DSPROPSETID_DirectSoundDevice ? E_PROP_ID_UNSUPPORTED : E_PROP_SET_UNSUPPORTED;
  }

  // Advertises get-only support for the description property alone.
  HRESULT QuerySupport(REFGUID set, ULONG id, PULONG support) override {
    if (!support) return E_POINTER;
    *support = 0;
    if (!(set == DSPROPSETID_DirectSoundDevice)) return E_PROP_SET_UNSUPPORTED;
    if (id != DSPROPERTY_DIRECTSOUNDDEVICE_DESCRIPTION_A) return E_PROP_ID_UNSUPPORTED;
    *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
  }

 private:
  ~PropertySet() = default;
  std::atomic<ULONG> m_references{1};
};

// Class factories live as long as the library: their counts are nominal.
// One factory per class of object it makes.
template <class Object>
class ObjectFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // These are fixed values instead of counts, since the factories are static and never freed.
  // QueryInterface hands out the pointer without AddRef for the same reason.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // The object is constructed, QueryInterface takes the caller's reference, and Release drops
    // the construction reference. For PropertySet, which starts at one, a successful query leaves
    // one reference held by the caller. A failed query drops the count to zero and deletes the
    // object.
    auto* made = new (std::nothrow) Object();
    if (!made) return E_OUTOFMEMORY;
    const HRESULT hr = made->QueryInterface(riid, object);
    made->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};
using DeviceFactory = ObjectFactory<Device>;
using PrivateFactory = ObjectFactory<PropertySet>;

DeviceFactory g_deviceFactory;
PrivateFactory g_privateFactory;

// The classes become known to CoCreateInstance when the library loads.
struct Registration {
  // Runs during the library's static initialisation. Both CLSIDs map to the same device factory.
  Registration() {
    win32::RegisterComClass(CLSID_DirectSound8, &g_deviceFactory);
    win32::RegisterComClass(CLSID_DirectSound, &g_deviceFactory);
  }
  ~Registration() {
    win32::UnregisterComClass(CLSID_DirectSound8);
    win32::UnregisterComClass(CLSID_DirectSound);
  }
} g_registration;

}  // namespace
}  // namespace dsound::detail

using namespace dsound::detail;

// If Initialize fails, the new object is released and *ds8 stays null, so the caller has nothing
// to release.
extern "C" HRESULT WINAPI DirectSoundCreate8(LPCGUID device, LPDIRECTSOUND8* ds8, LPUNKNOWN outer) {
  if (!ds8) return DSERR_INVALIDPARAM;
  *ds8 = nullptr;
  if (outer) return DSERR_NOAGGREGATION;
  auto* created = new (std::nothrow) Device();
  if (!created) return DSERR_OUTOFMEMORY;
  const HRESULT hr = created->Initialize(device);
  if (FAILED(hr)) {
    created->Release();
    return hr;
  }
  *ds8 = created;
  return DS_OK;
}

extern "C" HRESULT WINAPI DirectSoundCreate(LPCGUID device, LPDIRECTSOUND* ds, LPUNKNOWN outer) {
  LPDIRECTSOUND8 ds8 = nullptr;
  if (!ds) return DSERR_INVALIDPARAM;
  // The result is copied out unconditionally. On failure ds8 is still null, so *ds becomes null
  // too.
  const HRESULT hr = DirectSoundCreate8(device, &ds8, outer);
  *ds = ds8;
  return hr;
}

// Calls the callback once per entry until it returns FALSE. Stopping early still returns DS_OK.
extern "C" HRESULT WINAPI DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, LPVOID context) {
  if (!callback) return DSERR_INVALIDPARAM;
  // The primary driver comes first, without a GUID, as DirectSound lists it.
  if (!callback(nullptr, "Primary Sound Driver", "", context)) return DS_OK;
  for (OutputDevice& d : ListOutputDevices()) {
    // The callback receives a pointer to this local copy, valid during that call.
    GUID guid = d.guid;
    if (!callback(&guid, d.description.c_str(), d.module.c_str(), context)) break;
  }
  return DS_OK;
}

// Both DirectSound CLSIDs share the device factory. The requested interface then comes from the
// chosen factory.
extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  IClassFactory* factory = nullptr;
  if (clsid == CLSID_DirectSound8 || clsid == CLSID_DirectSound) {
    factory = &g_deviceFactory;
  } else if (clsid == CLSID_DirectSoundPrivate) {
    factory = &g_privateFactory;
  } else {
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  return factory->QueryInterface(riid, object);
}
