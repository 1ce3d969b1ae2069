vs.1.1
; The flat ocean's projected grid for the fixed-function pixel stages. One
; source for every pass; the macros of each program say what each texture
; stage samples: STAGEn = 1 the ocean texture, 2 a screen target, 3 the
; shoal depth texture placed in the world (0 or unset: nothing). DOT3_D0
; puts the DOT3 vector in oD0 instead of oD1; HALF makes it the sun's half
; vector; SUN_D0 makes oD0 the sun's colour.
#ifndef STAGE0
#define STAGE0 0
#endif
#ifndef STAGE1
#define STAGE1 0
#endif
#ifndef STAGE2
#define STAGE2 0
#endif
#ifndef STAGE3
#define STAGE3 0
#endif
#ifndef STAGE4
#define STAGE4 0
#endif
#ifndef DOT3_D0
#define DOT3_D0 0
#endif
#ifndef HALF
#define HALF 0
#endif
#ifndef SUN_D0
#define SUN_D0 0
#endif
#ifndef WAVES
#define WAVES 0
#endif
#ifndef WAVE_NORMAL
#define WAVE_NORMAL 0
#endif
#ifndef WAVE_FADE
#define WAVE_FADE 0
#endif
dcl_position v0
#if WAVES
; the row moved into the band fitted to the waves: x times c10.x + c10.y g
mov r1, v0
mad r0.x, v0.y, c10.y, c10.x
mul r1.x, v0.x, r0.x
dp4 r0.x, r1, c0
dp4 r0.y, r1, c1
dp4 r0.z, r1, c2
#else
dp4 r0.x, v0, c0
dp4 r0.y, v0, c1
dp4 r0.z, v0, c2
#endif
dp3 r1.x, r0, c20
rcp r1.y, r1.x
mul r1.y, r1.y, c20.w
mul r2.xyz, r0, r1.y
mov r2.w, c27.w
add r3, r2, c19
#if WAVES
; the five trochoid waves: r5.w height, r5.xyz the normal's sum
mov r5.xyz, c20
mov r5.w, c27.w
; WAVES-BLOCK
add r2.y, r2.y, r5.w
add r3.y, r3.y, r5.w
#endif
m4x4 r4, r3, c4
min r4.z, r4.z, r4.w
mov oPos, r4
; ocean texture coordinates
rcp r5.x, c25.y
mul r5.x, r5.x, c27.z
mul r6.xy, r3.xzzz, r5.x
; screen place in the targets
rcp r8.x, r4.w
mul r8.xy, r4, r8.x
mad r8.x, r8.x, c25.z, c25.z
mad r8.y, r8.y, -c25.z, c25.z
; shoal depth texture placed in the world
add r7.xy, r3.xzzz, -c18.xzzz
mul r7.xy, r7, c18.w
; fog factor: exponential, or linear when c26.y is set
sge r11.x, c27.w, c27.w
mul r10.x, c26.x, r4.w
exp r10.y, r10.x
add r10.z, r10.x, c26.y
add r10.z, r10.z, -r10.y
mul r9.y, c26.y, c26.y
slt r9.y, c27.w, r9.y
mad r10.w, r10.z, r9.y, r10.y
max r10.w, r10.w, c27.w
min r10.w, r10.w, r11.x
mov oFog, r10.w
; the view vector, or the sun's half vector
dp3 r9.w, r2, r2
rsq r9.w, r9.w
mul r9.xyz, -r2, r9.w
; Fresnel weight (1 - v.y)^5 of the view vector
add r5.y, r11.x, -r9.y
mul r5.z, r5.y, r5.y
mul r5.z, r5.z, r5.z
mul r5.z, r5.z, r5.y
#if HALF
add r9.xyz, r9, c16
dp3 r9.w, r9, r9
rsq r9.w, r9.w
mul r9.xyz, r9, r9.w
#endif
; DOT3 vectors in the ocean texture's channel order (x, z, y)
mad r11.xyz, r9.xzyw, c25.z, c25.z
mov r11.w, r5.z
#if SUN_D0
mul r1, c15, c16.w
mov r1.w, r5.z
#else
mov r1, c28
mov r1.w, r5.z
#endif
#if DOT3_D0
mov oD0, r11
#else
mov oD0, r1
mov oD1, r11
#endif
#if STAGE0 == 1
mov oT0.xy, r6.xy
#elif STAGE0 == 2
mov oT0.xy, r8.xy
#elif STAGE0 == 3
mov oT0.xy, r7.xy
#endif
#if STAGE1 == 1
mov oT1.xy, r6.xy
#elif STAGE1 == 2
mov oT1.xy, r8.xy
#elif STAGE1 == 3
mov oT1.xy, r7.xy
#endif
#if STAGE2 == 1
mov oT2.xy, r6.xy
#elif STAGE2 == 2
mov oT2.xy, r8.xy
#elif STAGE2 == 3
mov oT2.xy, r7.xy
#endif
#if STAGE3 == 1
mov oT3.xy, r6.xy
#elif STAGE3 == 2
mov oT3.xy, r8.xy
#elif STAGE3 == 3
mov oT3.xy, r7.xy
#endif
#if STAGE4 == 1
mov oT4.xy, r6.xy
#elif STAGE4 == 2
mov oT4.xy, r8.xy
#elif STAGE4 == 3
mov oT4.xy, r7.xy
#endif
