// The terrain's fragment function. Texture coordinates arrive as the atlas coordinate plus 2
// across on veiled cells and plus 2 x mode down: 0 land, 1 water, 2 shore foam.
uniform float water_px;

vec4 shade(vec2 uv, vec4 color) {
    float fog = step(1.5, uv.x);
    float mode = floor(uv.y * 0.5);
    vec2 st = uv - vec2(2.0 * fog, 2.0 * mode);
    vec4 c = texture(u_texture, st) * color;
    if (mode > 1.5) {
        // Foam breathes along the shore, a slow wave running across the island.
        c.a *= 0.8 + 0.2 * sin(u_time * 1.6 + (v_pos.x + 2.0 * v_pos.y) * 0.015);
    } else if (mode > 0.5) {
        c.rgb *= 1.0 + 0.025 * sin(u_time * 0.9);
    }
    if (fog > 0.5) {
        // Locked land lies under a pale haze, its colours washed out.
        float g = dot(c.rgb, vec3(0.3, 0.59, 0.11));
        c.rgb = mix(vec3(g), c.rgb, 0.3);
        c.rgb = mix(c.rgb, vec3(0.8, 0.85, 0.9), 0.5);
    }
    return c;
}
