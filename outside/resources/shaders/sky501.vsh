; The scattering sky dome. In: v0 a dome vertex at radius R around the
; origin. c0..c3 the transposed view-projection, c4 the dome's centre, c5..c12
; the model's constants: c5 light direction, c6 (sun colour after
; extinction, intensity t), c7 (sky colour, kA), c8 (extinction colour, kB),
; c9 (ambient, -1/R), c10 (-2g, 1 + g^2, (1 - g)^2 phase strength, glow),
; c11 (glow, sky, extinction and haze strengths), c12 (haze colour, kC).
; Out: the placed vertex and the colour of the viewing direction.
; (vs_1_1 reads one constant register per instruction.)
vs.1.1
dcl_position0 v0
def c13, 1, -1.5, 0, 0

; position: the vertex moved to the centre, then projected
add r0.xyz, v0, c4
mov r0.w, c13.x
dp4 oPos.x, r0, c0
dp4 oPos.y, r0, c1
dp4 oPos.z, r0, c2
dp4 oPos.w, r0, c3

; gamma = -(light . v) / R, limited to [-1, 1]
dp3 r1.x, c5, v0
mul r1.x, r1.x, c9.w
max r1.x, r1.x, -c13.x
min r1.x, r1.x, c13.x

; height terms: b = 2^(kA h), c = 2^(kB h), d = min(haze strength 2^(kC h), 1)
mul r2.x, v0.y, c7.w
mul r2.y, v0.y, c8.w
mul r2.z, v0.y, c12.w
exp r3.x, r2.x
exp r3.y, r2.y
exp r3.z, r2.z
mul r3.z, r3.z, c11.w
min r3.z, r3.z, c13.x

; phase: (1 - g)^2 phase strength / (1 + g^2 - 2 g gamma)^1.5 + max(gamma, 0)^2 glow
mad r4.x, c10.x, r1.x, c10.y
log r4.y, r4.x
mul r4.y, r4.y, c13.y
exp r4.z, r4.y
mul r4.w, r4.z, c10.z
max r5.x, r1.x, c13.z
mul r5.x, r5.x, r5.x
mad r5.x, r5.x, c10.w, r4.w

; M = Dx t phase; S = t (Dx A.strength b + A.rgb)
mul r6.w, c6.w, r5.x
mul r6.xyz, c6.xyz, r6.w
mul r7.x, c11.y, r3.x
mul r7.xyz, c6.xyz, r7.x
add r7.xyz, r7.xyz, c7.xyz
mul r7.xyz, r7.xyz, c6.w

; the sum limited to 1, extinguished by (1 - c) + c Bx, plus the ambient
add r8.xyz, r6.xyz, r7.xyz
min r8.xyz, r8.xyz, c13.x
mov r9.xyz, c8.xyz
add r9.xyz, r9.xyz, -c13.x
mad r9.xyz, r9.xyz, r3.y, c13.x
mul r8.xyz, r8.xyz, r9.xyz
add r8.xyz, r8.xyz, c9.xyz

; the haze: E (1 - d) + C d
add r10.xyz, c12.xyz, -r8.xyz
mad r8.xyz, r10.xyz, r3.z, r8.xyz
max r8.xyz, r8.xyz, c13.z
min oD0.xyz, r8.xyz, c13.x
mov oD0.w, c13.x
