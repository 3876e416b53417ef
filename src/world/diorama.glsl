// The terrain's fragment function, which the pictures standing on the land rows share so that
// they draw in one go with them. A picture's texture coordinates are its page's, under 1 down;
// the terrain's are the atlas coordinate plus 2 across on veiled cells and plus 2 x mode down:
// 1 land, 2 water, 3 shore foam.
uniform float water_px;
uniform vec2 atlas_at;
uniform vec2 atlas_size;

vec4 shade(vec2 uv, vec4 color) {
    float fog = step(1.5, uv.x);
    float mode = floor(uv.y * 0.5);
    vec2 st = uv - vec2(2.0 * fog, 2.0 * mode);
    st = mode > 0.5 ? atlas_at + st * atlas_size : uv;
    vec4 c = texture(u_texture, st) * color;
    // Foam breathes along the shore, a slow wave running across the island; water shimmers.
    // One sine for both: a software rasteriser works out every branch for every pixel.
    float wave = sin(mode > 2.5 ? u_time * 1.6 + (v_pos.x + 2.0 * v_pos.y) * 0.015 : u_time * 0.9);
    if (mode > 2.5) {
        c.a *= 0.8 + 0.2 * wave;
    } else if (mode > 1.5) {
        c.rgb *= 1.0 + 0.025 * wave;
    }
    if (fog > 0.5) {
        // Locked land lies under a pale haze, its colours washed out.
        float g = dot(c.rgb, vec3(0.3, 0.59, 0.11));
        c.rgb = mix(vec3(g), c.rgb, 0.3);
        c.rgb = mix(c.rgb, vec3(0.8, 0.85, 0.9), 0.5);
    }
    return c;
}
