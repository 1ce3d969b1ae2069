#ifndef RINGS
#define RINGS 0
#endif
#if RINGS
vs_2_0
#else
vs.1.1
#endif
; The statistical ocean's water tile: one copy of the tile's vertices
; (position v0, unnormalised normal v1) moved to its place, for 863.
; c0..c3 the tile's translation (transposed), c4..c7 view-projection,
; c12..c14 its first three rows (unread here), c15/c16 sun, c18 shoal
; placement, c19 the eye, c20 the water plane (0, 1, 0, sea level - eye
; height), c25..c29 ocean constants; all relative to the ocean's origin.
; c30 = (start, 1 / length) of the fade toward the far grid along the view
; depth and c31 = (eye height above the sea, sine of the view pitch, the
; tiles' reach d2 + 0.001 d2): the fade weight goes to O_SCREEN.w (0 near,
; 1 at the reach). c52 the wind over (half the largest wave height)^2 gives
; the crest weight in O_SCREEN.z; c53 the texture's unit steps (unread).
dcl_position v0
dcl_normal v1
; the point relative to the origin, then to the eye
m4x4 r3, v0, c0
#if RINGS
; 840, the ship variant: the wake rings. c100 = (0.001, largest ring
; 10000, wave number); from c101 two registers per ring: (centre x, z
; relative to the origin, inner radius^2, outer radius^2) and (strength /
; 10000, phase); i0 = (rings, 0, 2). Inside a ring the surface rises by
; c cos(phase - d k) with c = (10000 - d) strength / 10000, where c > 0.001.
def c95, -1.5500992e-006, -2.1701389e-005, 0.0026041667, 0.00026041668
def c96, -0.020833334, -0.125, 1, 0.5
def c97, 0.15915494, 0.5, 6.2831853, 3.1415927
mov r9, c27.w
loop aL, i0
add r0.xy, r3.xzzz, -c[aL+101].xyyy
mul r0.z, r0.x, r0.x
mad r0.z, r0.y, r0.y, r0.z
sge r1.x, r0.z, c[aL+101].z
sge r1.y, c[aL+101].w, r0.z
mul r1.x, r1.x, r1.y
rsq r0.w, r0.z
rcp r0.w, r0.w
add r1.z, c100.y, -r0.w
mul r1.z, r1.z, c[aL+102].x
slt r1.w, c100.x, r1.z
mul r1.x, r1.x, r1.w
mov r1.w, c[aL+102].y
mad r0.x, -r0.w, c100.z, r1.w
mad r0.x, r0.x, c97.x, c97.y
frc r0.x, r0.x
mad r0.x, r0.x, c97.z, -c97.w
sincos r4.xy, r0.x, c95, c96
mul r1.z, r1.z, r1.x
mad r9.x, r1.z, r4.x, r9.x
endloop
add r3.y, r3.y, r9.x
#endif
add r2, r3, -c19
mov r2.w, c27.w
m4x4 r4, r3, c4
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
; ocean texture: x, z over the texture's world size
rcp r5.x, c25.y
mul r5.x, r5.x, c27.z
mul r6.xy, r3.xzzz, r5.x
; screen place of the point in the targets
rcp r8.x, r4.w
mul r8.xy, r4, r8.x
mad r8.x, r8.x, c25.z, c25.z
mad r8.y, r8.y, -c25.z, c25.z
mov O_SCREEN.xy, r8.xy
; crest weight from the height above the sea: max(h, 0)^2 |c52|
add r1.x, r2.y, -c20.w
max r1.x, r1.x, c27.w
mul r1.x, r1.x, r1.x
dp3 r1.y, c52, c52
rsq r1.y, r1.y
rcp r1.y, r1.y
mul O_SCREEN.z, r1.x, r1.y
; fade toward the far grid
add r1.z, r4.w, -c30.x
mul r1.z, r1.z, c30.y
max r1.z, r1.z, c27.w
sge r11.x, c27.w, c27.w
min O_SCREEN.w, r1.z, r11.x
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
max r10.w, r10.w, c27.w
min r10.w, r10.w, r11.x
mov oFog, r10.w
; the unit normal
dp3 r0.w, v1, v1
rsq r0.w, r0.w
mul O_NORMAL.xyz, v1, r0.w
mov O_NORMAL.w, r10.w
#if SUN
mov O_SUNCOLOR, c15
#else
mov O_SUNDIR, c27.w
mov O_SUNCOLOR, c27.w
#endif
mov O_WATER, c28
mov O_DEEP, c29
