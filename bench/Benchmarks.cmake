# One line per benchmark program: qsb_bench(<file name without .cpp> DEPS ...).
qsb_bench(core_files DEPS core datagen)
qsb_bench(core_maths DEPS core datagen)
qsb_bench(render_models DEPS render datagen)
qsb_bench(d3dx9_shaders DEPS d3dx9)
qsb_bench(d3d9_fixed_function DEPS d3d9)
qsb_bench(render_state DEPS render)
qsb_bench(dsound_mixer DEPS dsound)
qsb_bench(sndstr_decode DEPS sndstr_core datagen)
