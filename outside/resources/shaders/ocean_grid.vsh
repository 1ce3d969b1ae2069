#ifndef WAVES
#define WAVES 0
#endif
#ifndef WAVE_NORMAL
#define WAVE_NORMAL 0
#endif
#if WAVE_NORMAL
#define WAVE_FADE 1
vs_2_0
#else
#define WAVE_FADE 0
vs.1.1
#endif
; The flat ocean's projected grid, for the shader-2.0 pixel shader.
; c0..c3 grid matrix, c4..c7 view-projection, c15/c16 sun, c18 shoal
; placement, c19 wrapped eye, c20 water plane, c25..c29 ocean constants.
; With WAVES (the simple-wave ocean, 860) the grid row g is first narrowed
; to the band fitted to the waves (x times c10.x + c10.y g) and five
; trochoid waves move the point up and tilt its normal: for wave i, c(30 +
; 2i) = (1 / 2 pi, 32 / 2 pi, 32, amplitude) and c(31 + 2i) = (-k, phase at
; the moved origin); c60..c92 the trochoid table (height and slope at two
; steepnesses, entry 32 = entry 0), table A for waves 0 to 3, B for wave 4.
; c52 the wind over (0.45 x the largest wave height)^2 gives the crest
; weight in O_SCREEN.z. The surface program (WAVE_NORMAL, vs_2_0: the fade
; does not fit in vs_1_1's 128 slots) fades each wave where the grid's
; spacing on the water passes a quarter of its wavelength, to nothing at
; half of it (two grid rows a wave): far away the grid cannot carry the
; short waves, whose crests would alias into a sawtooth. The spacing is
; measured at each vertex from the grid matrix (the single grid density
; of c11 cannot tell the dense near rows from the horizon's). Set for
; every wave program and read by none here: c11 (1, grid density, 1 /
; texture period, time), c12..c14 the view-projection rows, c17 the sun's
; place on the screen (the sun direction projected at infinity), c53 the
; texture's unit steps (2 / period).
#if WAVE_FADE
; The fade is saturate((4 - x^2) / 3) with x = 4 s / wavelength = s |k| 2 / pi,
; that is 4/3 - s^2 |k|^2 (4 / pi^2) / 3, and s^2 = |dP/dy|^2 (2.25 - 2 y)
; (2 / 159)^2 for the 160 grid rows: c94 = (-2, 2.25, -(4 / pi^2) / 3
; (2 / 159)^2, 4/3), c93.x = 1.
def c93, 1, 0, 0, 0
def c94, -2, 2.25, -2.1374932e-005, 1.3333334
#endif
dcl_position v0
; the screen ray of the grid vertex as a world direction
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
; where it meets the water plane, relative to the eye
dp3 r1.x, r0, c20
rcp r1.y, r1.x
mul r1.y, r1.y, c20.w
mul r2.xyz, r0, r1.y
mov r2.w, c27.w
add r3, r2, c19
#if WAVE_FADE
; the grid's row spacing on the water at this vertex: s = |dP/dy| dy, with
; P = r t, t = c20.w / (r.n), r the ray and e = dr/dy the grid matrix's row
; axis (c0.y, c1.y, c2.y), so dP/dy = t (e - r (e.n) / (r.n)); the rows lie
; at y = 1.5 g - 0.5 g^2 with g in steps of 2 / 159, dy^2 = (2.25 - 2 y) (2 / 159)^2
mov r7.x, c0.y
mov r7.y, c1.y
mov r7.z, c2.y
dp3 r8.x, r7, c20
rcp r8.y, r1.x
mul r8.x, r8.x, r8.y
mad r7.xyz, -r0, r8.x, r7
dp3 r7.x, r7, r7
mul r7.x, r7.x, r1.y
mul r7.x, r7.x, r1.y
mad r7.y, v0.y, c94.x, c94.y
mul r7.x, r7.x, r7.y
mul r7.x, r7.x, c94.z
; each wave's fade from its |k|^2: r11 waves 0 to 3, r10.x wave 4
dp3 r11.x, c31, c31
dp3 r11.y, c33, c33
dp3 r11.z, c35, c35
dp3 r11.w, c37, c37
dp3 r10.x, c39, c39
mad r11, r11, r7.x, c94.w
mad r10.x, r10.x, r7.x, c94.w
max r11, r11, c27.w
max r10.x, r10.x, c27.w
min r11, r11, c93.x
min r10.x, r10.x, c93.x
#endif
#if WAVES
; the five trochoid waves: r5.w height, r5.xyz the normal's sum
mov r5.xyz, c20
mov r5.w, c27.w
; WAVES-BLOCK
add r2.y, r2.y, r5.w
add r3.y, r3.y, r5.w
#if WAVE_NORMAL
; the unit normal in r0; the crest weight max(h, 0)^2 |c52| in r1.x
dp3 r0.w, r5, r5
rsq r0.w, r0.w
mul r0.xyz, r5, r0.w
dp3 r1.y, c52, c52
rsq r1.y, r1.y
rcp r1.y, r1.y
max r1.z, r5.w, c27.w
mul r1.z, r1.z, r1.z
mul r1.x, r1.z, r1.y
#endif
#endif
m4x4 r4, r3, c4
; water beyond the far plane stays on its edge
min r4.z, r4.z, r4.w
mov oPos, r4
; the unit vector towards the eye and, with the sun, the highlight's half
; vector of it and the sun's direction: both turn little across a triangle,
; so they are made unit here rather than at every pixel
dp3 r7.w, r2, r2
rsq r7.w, r7.w
mul r7.xyz, r2, -r7.w
mov O_TOEYE.xyz, r7
mov O_TOEYE.w, c27.w
mov O_EYEVEC.xyz, r2
mov O_EYEVEC.w, r4.w
#if SUN
add r5.xyz, r7, c16
dp3 r5.w, r5, r5
rsq r5.w, r5.w
mul O_SUNDIR.xyz, r5, r5.w
mov O_SUNDIR.w, c16.w
#endif
; ocean texture: world x, z over the texture's world size
rcp r5.x, c25.y
mul r5.x, r5.x, c27.z
mul r6.xy, r3.xzzz, r5.x
; screen place of the point in the targets
rcp r8.x, r4.w
mul r8.xy, r4, r8.x
mad r8.x, r8.x, c25.z, c25.z
mad r8.y, r8.y, -c25.z, c25.z
mov O_SCREEN.xy, r8.xy
#if WAVE_NORMAL
mov O_SCREEN.z, r1.x
mov O_SCREEN.w, c27.w
#else
mov O_SCREEN.zw, c27.w
#endif
; shoal: placed in the world (c18.w = 1 / width) or read on the screen
add r7.xy, r3.xzzz, -c18.xzzz
mul r7.xy, r7, c18.w
mul r9.x, c18.w, c18.w
slt r9.x, c27.w, r9.x
add r7.xy, r7, -r8
mad r6.zw, r7.xxxy, r9.x, r8.xxxy
mov O_TEX, r6
; fog factor: exponential, or linear when c26.y is set
mul r10.x, c26.x, r4.w
exp r10.y, r10.x
add r10.z, r10.x, c26.y
add r10.z, r10.z, -r10.y
mul r9.y, c26.y, c26.y
slt r9.y, c27.w, r9.y
mad r10.w, r10.z, r9.y, r10.y
sge r11.x, c27.w, c27.w
max r10.w, r10.w, c27.w
min r10.w, r10.w, r11.x
mov oFog, r10.w
#if WAVE_NORMAL
mov O_NORMAL.xyz, r0
#else
mov O_NORMAL.xyz, c20
#endif
mov O_NORMAL.w, r10.w
#if SUN
mov O_SUNCOLOR, c15
#else
mov O_SUNDIR, c27.w
mov O_SUNCOLOR, c27.w
#endif
mov O_WATER, c28
mov O_DEEP, c29
