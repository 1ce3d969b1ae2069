// The interpolants every ocean vertex shader hands to its pixel shader.
// Assembly sources take the register names, HLSL sources the input record.
#ifdef OCEAN_HLSL
struct OceanInput {
  float4 eyeVec : TEXCOORD0;    // surface point relative to the eye; w view depth
  float4 tex : TEXCOORD1;       // xy ocean texture; zw shoal lookup
  float4 normal : TEXCOORD2;    // xyz surface normal; w fog factor (1 clear)
  float4 sunDir : TEXCOORD3;    // unit half vector of the sun and the eye; w specular scale
  float4 sunColor : TEXCOORD4;  // sun colour; w specular power
  float4 screen : TEXCOORD5;    // xy the point's place in the screen targets
  float4 toEye : TEXCOORD6;     // unit vector towards the eye
  float4 water : COLOR0;        // lit water colour
  float4 deep : COLOR1;         // lit deep-water colour
};
#else
#define O_EYEVEC oT0
#define O_TEX oT1
#define O_NORMAL oT2
#define O_SUNDIR oT3
#define O_SUNCOLOR oT4
#define O_SCREEN oT5
#define O_TOEYE oT6
#define O_WATER oD0
#define O_DEEP oD1
#endif
