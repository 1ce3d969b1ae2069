// D3DX shader functions: the assembler, the HLSL compiler and the buffer
// object they return code and messages in.
#pragma once

#include "platform/win32/Win32Types.h"

// {8BA5FB08-5195-40e2-AC58-0D989C3A0102}
struct ID3DXBuffer {
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual LPVOID GetBufferPointer() = 0;
  virtual DWORD GetBufferSize() = 0;
};
typedef ID3DXBuffer* LPD3DXBUFFER;

typedef struct _D3DXMACRO {
  LPCSTR Name;
  LPCSTR Definition;
} D3DXMACRO, *LPD3DXMACRO;

typedef enum _D3DXINCLUDE_TYPE {
  D3DXINC_LOCAL = 0,
  D3DXINC_SYSTEM = 1,
} D3DXINCLUDE_TYPE;

// Include handler. The stand-in's preprocessor does not follow #include; a
// source that uses it fails with a message, handler or not.
struct ID3DXInclude {
  virtual HRESULT Open(D3DXINCLUDE_TYPE type, LPCSTR name, LPCVOID parent, LPCVOID* data, UINT* bytes) = 0;
  virtual HRESULT Close(LPCVOID data) = 0;
};
typedef ID3DXInclude* LPD3DXINCLUDE;

struct ID3DXConstantTable;
typedef ID3DXConstantTable* LPD3DXCONSTANTTABLE;

#define D3DXSHADER_DEBUG (1 << 0)
#define D3DXSHADER_SKIPVALIDATION (1 << 1)
#define D3DXSHADER_SKIPOPTIMIZATION (1 << 2)
#define D3DXSHADER_PACKMATRIX_ROWMAJOR (1 << 3)
#define D3DXSHADER_PACKMATRIX_COLUMNMAJOR (1 << 4)
#define D3DXSHADER_PARTIALPRECISION (1 << 5)
#define D3DXSHADER_FORCE_VS_SOFTWARE_NOOPT (1 << 6)
#define D3DXSHADER_FORCE_PS_SOFTWARE_NOOPT (1 << 7)
#define D3DXSHADER_NO_PRESHADER (1 << 8)
#define D3DXSHADER_AVOID_FLOW_CONTROL (1 << 9)
#define D3DXSHADER_PREFER_FLOW_CONTROL (1 << 10)
#define D3DXSHADER_ENABLE_BACKWARDS_COMPATIBILITY (1 << 12)
#define D3DXSHADER_IEEE_STRICTNESS (1 << 13)
#define D3DXSHADER_OPTIMIZATION_LEVEL0 (1 << 14)
#define D3DXSHADER_OPTIMIZATION_LEVEL1 0
#define D3DXSHADER_OPTIMIZATION_LEVEL2 ((1 << 14) | (1 << 15))
#define D3DXSHADER_OPTIMIZATION_LEVEL3 (1 << 15)

// D3DX error codes (facility 0x876).
#define D3DXERR_INVALIDDATA ((HRESULT)0x88760B59L)
#ifndef D3DERR_INVALIDCALL
#define D3DERR_INVALIDCALL ((HRESULT)0x8876086CL)
#endif

HRESULT D3DXCreateBuffer(DWORD numBytes, LPD3DXBUFFER* buffer);

// Assembles vs_1_1, vs_2_0, ps_1_1 .. ps_1_4 and ps_2_0 assembly (after the
// C-style preprocessor, with the caller's macros) into a shader token stream.
// Errors come back as text, one "(line): error: message" per line.
HRESULT D3DXAssembleShader(LPCSTR srcData, UINT srcDataLen, const D3DXMACRO* defines, LPD3DXINCLUDE include,
                           DWORD flags, LPD3DXBUFFER* shader, LPD3DXBUFFER* errorMsgs);

// Compiles HLSL for a vertex or pixel profile (vs_1_1, vs_2_0, vs_2_a, vs_3_0,
// ps_2_0, ps_2_a, ps_2_b, ps_3_0) with the caller's macros, from the named entry
// point. The code buffer holds the stand-in's program container (GLSL for the
// device, see platform/d3d9/shader/ShaderContainer.h), which CreateVertexShader
// and CreatePixelShader accept. Flags such as D3DXSHADER_PARTIALPRECISION are
// accepted and change nothing. No constant table is made: asking for one fails.
HRESULT D3DXCompileShader(LPCSTR srcData, UINT srcDataLen, const D3DXMACRO* defines, LPD3DXINCLUDE include,
                          LPCSTR functionName, LPCSTR profile, DWORD flags, LPD3DXBUFFER* shader,
                          LPD3DXBUFFER* errorMsgs, LPD3DXCONSTANTTABLE* constantTable);
