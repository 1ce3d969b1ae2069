// Text generators of the generated vertex shaders. Each module writes the
// vertex-shader assembly of one part of the fixed-function pipeline for the
// emulation manager's current feature key; the manager runs them in the
// order they were added: vertex, normal, output position, fog, lighting,
// texture coordinates, colours.
#pragma once

#include <cstdint>
#include <string>

#include "platform/d3d9/D3D9.h"

class CDXVertexShader;

// One input register of a generated shader: v0 ... v15.
struct SVSInput {
  bool used = false;
  D3DDECLUSAGE usage = D3DDECLUSAGE_POSITION;
  UINT usageIndex = 0;
};
struct SVSInputs {
  SVSInput reg[16];
  void Declare(int index, D3DDECLUSAGE usage, UINT usageIndex) { reg[index] = {true, usage, usageIndex}; }
};

class CDXVSModule {
 public:
  virtual ~CDXVSModule() = default;
  virtual DWORD GetVersion() const { return D3DVS_VERSION(1, 1); }
  virtual void OnAdd(CDXVertexShader* /*manager*/) {}
  virtual UINT GetConstantCount() const { return 0; }
  virtual const float* GetConstants() const { return nullptr; }
  virtual DWORD GetFVFMask() const { return 0; }
  virtual DWORD GetKeyMask() const { return 0; }
  virtual DWORD GetLightMask() const { return 0; }
  virtual uint64_t GetStageMask() const { return 0; }
  // Appends the module's instructions; 0 when the key cannot be emulated.
  virtual BOOL WriteText(CDXVertexShader* manager, std::string& text) = 0;
  // Declares the input registers the module reads.
  virtual BOOL DeclareInputs(CDXVertexShader* /*manager*/, SVSInputs& /*inputs*/) { return 1; }
};

class CDXVSModuleVertex : public CDXVSModule {
 public:
  DWORD GetFVFMask() const override { return 0x400E; }
  DWORD GetKeyMask() const override { return 0x3; }
  BOOL WriteText(CDXVertexShader* manager, std::string& text) override;
  BOOL DeclareInputs(CDXVertexShader* manager, SVSInputs& inputs) override;
};

class CDXVSModuleNormal : public CDXVSModule {
 public:
  DWORD GetFVFMask() const override { return 0x401E; }
  DWORD GetKeyMask() const override { return 0x10; }
  BOOL WriteText(CDXVertexShader* manager, std::string& text) override;
  BOOL DeclareInputs(CDXVertexShader* manager, SVSInputs& inputs) override;
};

class CDXVSModuleOutputVertex : public CDXVSModule {
 public:
  BOOL WriteText(CDXVertexShader* manager, std::string& text) override;
  BOOL DeclareInputs(CDXVertexShader* manager, SVSInputs& inputs) override;
};

class CDXVSModuleFog : public CDXVSModule {
 public:
  DWORD GetKeyMask() const override { return 0xC; }
  void OnAdd(CDXVertexShader* manager) override;
  BOOL WriteText(CDXVertexShader* manager, std::string& text) override;
};

class CDXVSModuleLight : public CDXVSModule {
 public:
  DWORD GetKeyMask() const override { return 0x4020; }
  DWORD GetLightMask() const override { return 0xFFFFFFFF; }
  void OnAdd(CDXVertexShader* manager) override;
  BOOL WriteText(CDXVertexShader* manager, std::string& text) override;
};

class CDXVSModuleTexture : public CDXVSModule {
 public:
  DWORD GetFVFMask() const override { return 0xFFFF0F00; }
  uint64_t GetStageMask() const override { return ~uint64_t{0}; }
  void OnAdd(CDXVertexShader* manager) override;
  BOOL WriteText(CDXVertexShader* manager, std::string& text) override;
  BOOL DeclareInputs(CDXVertexShader* manager, SVSInputs& inputs) override;
};

class CDXVSModuleColor : public CDXVSModule {
 public:
  DWORD GetFVFMask() const override { return 0xC0; }
  DWORD GetKeyMask() const override { return 0x3FC0; }
  BOOL WriteText(CDXVertexShader* manager, std::string& text) override;
  BOOL DeclareInputs(CDXVertexShader* manager, SVSInputs& inputs) override;
};
