; The star field. In: v0 a star's direction (scaled), v1 its size, v2 its
; colour whose alpha holds the star's random twinkle phase. c0..c3 the earth
; rotation (its rows transposed), c4..c7 the star projection (view rotation
; times the projection that puts every star at one depth), c8 (0, 1, alpha,
; 0.0005), c9 (twinkle phase, 16, 3, point scale), c10 (1, 0, -1, -2),
; c11 (1, 2, 3, 4), c12..c27 the twinkle table: 48 samples, three a
; register plus the first of the next.
; Out: the position, the point size (size x point scale x alpha) and the
; colour times the twinkle read at (phase + star phase) x 48, interpolated.
vs.1.1
dcl_position0 v0
dcl_psize0 v1
dcl_color0 v2

; rotate with the sky, then project
dp4 r0.x, v0, c0
dp4 r0.y, v0, c1
dp4 r0.z, v0, c2
dp4 r0.w, v0, c3
dp4 oPos.x, r0, c4
dp4 oPos.y, r0, c5
dp4 oPos.z, r0, c6
dp4 oPos.w, r0, c7

; point size
mul r1.x, v1.x, c9.w
mul oPts.x, r1.x, c8.z

; t = frac(phase + star phase) x 16: register floor(t), position 3 frac(t)
add r2.x, v2.w, c9.x
expp r3.y, r2.x
mul r2.y, r3.y, c9.y
expp r3.y, r2.y
add r2.z, r2.y, -r3.y
mov a0.x, r2.z
mul r2.w, r3.y, c9.z

; weights max(0, 1 - |u - k|) for the register's four samples k = 0..3
add r4, r2.w, c10
add r4, r4, -c8.y
max r4, r4, -r4
add r4, -r4, c8.y
max r4, r4, c8.x
dp4 r5.x, r4, c[a0.x + 12]

mul oD0.xyz, v2.xyz, r5.x
mov oD0.w, c8.z
