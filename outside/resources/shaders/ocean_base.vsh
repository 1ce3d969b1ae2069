vs.1.1
; Draws a shoal cell model (unit cube) into the shoal target: c4..c7 the
; transposed world-view-projection; alpha = shallowness (1 at the surface).
dcl_position v0
m4x4 oPos, v0, c4
sge r0, v0, v0
mov oD0.xyz, r0
mov oD0.w, v0.y
