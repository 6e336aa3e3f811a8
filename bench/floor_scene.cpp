// The scene floor: the picture of a frame of play drawn by the plainest OpenGL we can write. The
// plane, K copies of the game's own body model, the food sphere, the 42 grid lines and three
// blended text-sized quads, with the game's lights and shading, but no scene graph, no frustum
// culling, no state tracking: every draw is a few uniforms and one draw call. Whatever the
// game's frame costs beyond this is what its renderer adds.
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "bench/floor_window.hpp"
#include "bench/frame_meter.hpp"
#include "bench/serpentine.hpp"
#include "platform/gltf/gltf_loader.hpp"
#include "platform/scene/scene.hpp"

namespace {

constexpr const char* kBodyModel = "assets/mesh/snake/body.gltf";
constexpr float kModelScale = 15.0f;
constexpr glm::vec3 kFoodPosition{0.5f, 0.5f, 0.5f};  // where the game's frame counter puts it

// Lights and camera never change, so the shaders hold them as constants.
constexpr const char* kLitVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
uniform mat4 uModel;
uniform mat4 uViewProjection;
out vec3 vWorld;
out vec3 vNormal;
void main() {
  vec4 world = uModel * vec4(aPosition, 1.0);
  vWorld = world.xyz;
  vNormal = mat3(uModel) * aNormal;
  gl_Position = uViewProjection * world;
}
)";

// glShaderSource joins this in front of either lit fragment body. GLSL wants #version before
// anything else, so this part must come first and the bodies must not repeat the line. kCamera has
// to equal the eye given to lookAt in main, or highlights drift away from the picture.
constexpr const char* kLightsBlock = R"(#version 330 core
const vec3 kCamera = vec3(0.0, 8.0, 0.0);
const vec3 kAmbient = vec3(0.8);
const vec3 kLightPosition = vec3(1.0, 2.0, 2.0);
const vec3 kLightColor = vec3(5.0);
in vec3 vWorld;
in vec3 vNormal;
out vec4 fragColor;
)";

// Ambient, plus a diffuse term and a grey highlight that fade with distance. On the plane straight
// below the light, d is 2.05, so the factor is 5 / (1 + 2.05 + 4.2025), about 0.69; the green
// channel 0.545 becomes 0.545 * (0.8 + 0.69), about 0.81, before the highlight. The final min caps
// sums above 1.
constexpr const char* kPhongFragment = R"(
uniform vec3 uColor;
void main() {
  vec3 n = normalize(vNormal);
  if (!gl_FrontFacing) n = -n;
  vec3 v = normalize(kCamera - vWorld);
  vec3 toLight = kLightPosition - vWorld;
  float d = length(toLight);
  vec3 l = toLight / d;
  float nl = dot(n, l);
  vec3 color = kAmbient * uColor;
  if (nl > 0.00001) {
    vec3 c = kLightColor / (1.0 + d + d * d);
    color += c * uColor * nl + c * vec3(0.5) * pow(max(dot(reflect(-l, n), v), 0.0), 30.0);
  }
  fragColor = vec4(min(color, vec3(1.0)), 1.0);
}
)";

// Microfacet shading for a non-metal, with a fixed reflectance of 0.04 head on. The floor on nv
// and the test on nl keep the division by 4 * nl * nv away from zero. The kPi in the last sum
// cancels the one under a2, matching a diffuse term that isn't divided by pi. At roughness 1 with
// every dot product 1, specular is 1 / (4 pi), so the highlight adds 0.25 * 0.04 = 0.01 of the
// light.
constexpr const char* kPbrFragment = R"(
const float kPi = 3.14159265;
uniform vec3 uColor;
uniform float uRoughness;
void main() {
  vec3 n = normalize(vNormal);
  if (!gl_FrontFacing) n = -n;
  vec3 v = normalize(kCamera - vWorld);
  vec3 toLight = kLightPosition - vWorld;
  float d = length(toLight);
  vec3 l = toLight / d;
  float nl = dot(n, l);
  float nv = max(dot(n, v), 0.0001);
  vec3 f0 = vec3(0.04);
  vec3 color = kAmbient * (uColor + 0.5 * f0);
  if (nl > 0.00001) {
    vec3 h = normalize(l + v);
    float a2 = uRoughness * uRoughness * uRoughness * uRoughness;
    float nh = max(dot(n, h), 0.0);
    float dd = nh * nh * (a2 - 1.0) + 1.0;
    float k = (uRoughness + 1.0) * (uRoughness + 1.0) / 8.0;
    float g = nl / (nl * (1.0 - k) + k) * nv / (nv * (1.0 - k) + k);
    vec3 f = f0 + (1.0 - f0) * pow(1.0 - max(dot(v, h), 0.0), 5.0);
    float specular = a2 / (kPi * dd * dd) * g / (4.0 * nl * nv);
    color += kLightColor / (1.0 + d + d * d) * nl * ((1.0 - f) * uColor + kPi * specular * f);
  }
  fragColor = vec4(min(color, vec3(1.0)), 1.0);
}
)";

// There is no model matrix: grid vertices are taken as world positions. The normals that Upload
// puts at location 1 go unread.
constexpr const char* kLineVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
uniform mat4 uViewProjection;
void main() { gl_Position = uViewProjection * vec4(aPosition, 1.0); }
)";

constexpr const char* kLineFragment = R"(#version 330 core
out vec4 fragColor;
void main() { fragColor = vec4(0.15, 0.25, 0.15, 1.0); }
)";

// The rectangle hangs from its top left corner: aCorner.y grows downwards, hence the subtraction,
// and doubles as the texture coordinate, so the image's first row lands at the top. No camera is
// involved.
constexpr const char* kQuadVertex = R"(#version 330 core
layout(location = 0) in vec2 aCorner;
uniform vec4 uRect;
out vec2 vUv;
void main() {
  vUv = aCorner;
  gl_Position = vec4(uRect.x + aCorner.x * uRect.z, uRect.y - aCorner.y * uRect.w, 0.0, 1.0);
}
)";

constexpr const char* kQuadFragment = R"(#version 330 core
uniform sampler2D uImage;
in vec2 vUv;
out vec4 fragColor;
void main() { fragColor = texture(uImage, vUv); }
)";

// The parts are joined in the order given; the null length array means each one is
// zero-terminated. A failed compile ends the program, so callers can pass the result straight to
// Link.
GLuint Compile(GLenum type, std::initializer_list<const char*> parts) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, static_cast<GLsizei>(parts.size()), parts.begin(), nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[2048] = "";
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    std::fprintf(stderr, "Error compiling shader: %s\n", log);
    std::exit(1);
  }
  return shader;
}

// Attribute locations are fixed by the layout qualifiers in the shaders, so nothing has to be
// bound before linking.
GLuint Link(GLuint vertex, GLuint fragment) {
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    std::fprintf(stderr, "Error linking shader\n");
    std::exit(1);
  }
  return program;
}

// Positions and normals interleaved, with indices when the geometry has them.
struct Mesh {
  // Holds the attribute layout and the buffer bindings, which is why Draw needs no buffer names.
  GLuint vao = 0;
  // Indices if indexed, otherwise vertices.
  GLsizei count = 0;
  bool indexed = false;
};

// Needs a current context. Every mesh gets the same layout, six floats or 24 bytes a vertex with
// the normal at byte 12, so one vertex shader serves them all.
Mesh Upload(const platform::Geometry& g) {
  std::vector<float> vertices;
  for (size_t i = 0; i < g.positions.size(); ++i) {
    // Geometry without normals gets zeros to keep the stride. When there are normals, there must
    // be one for each position.
    const glm::vec3 n = g.normals.empty() ? glm::vec3(0.0f) : g.normals[i];
    vertices.insert(vertices.end(),
                    {g.positions[i].x, g.positions[i].y, g.positions[i].z, n.x, n.y, n.z});
  }
  Mesh mesh;
  glGenVertexArrays(1, &mesh.vao);
  glBindVertexArray(mesh.vao);
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)),
               vertices.data(), GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                        reinterpret_cast<const void*>(3 * sizeof(float)));
  mesh.indexed = !g.indices.empty();
  mesh.count = static_cast<GLsizei>(mesh.indexed ? g.indices.size() : g.positions.size());
  if (mesh.indexed) {
    // The index buffer binding is stored in the vertex array, so this has to happen while mesh.vao
    // is bound.
    GLuint indices = 0;
    glGenBuffers(1, &indices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
    // Four bytes an index, matching the GL_UNSIGNED_INT in Draw.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(g.indices.size() * 4),
                 g.indices.data(), GL_STATIC_DRAW);
  }
  // Unbound so that a later index buffer binding can't replace this mesh's own.
  glBindVertexArray(0);
  return mesh;
}

// The program and its uniforms must be set beforehand. The mesh's vertex array stays bound
// afterwards.
void Draw(const Mesh& mesh, GLenum mode) {
  glBindVertexArray(mesh.vao);
  if (mesh.indexed) {
    glDrawElements(mode, mesh.count, GL_UNSIGNED_INT, nullptr);
  } else {
    glDrawArrays(mode, 0, mesh.count);
  }
}

// The body model's first mesh with its transform inside the model (scale 15 at the root).
struct BodyModel {
  // Shared ownership keeps the vertex data alive after LoadBody lets go of the node tree.
  std::shared_ptr<platform::Geometry> geometry;
  glm::mat4 transform{1.0f};
  float roughness = 1.0f;
};

BodyModel LoadBody() {
  std::string error;
  platform::GltfDocumentPtr doc = platform::ParseGltfFile(kBodyModel, error);
  if (!doc) {
    std::fprintf(stderr, "Error loading gltf: %s\n", error.c_str());
    std::exit(1);
  }
  const int sceneIndex = platform::DefaultSceneIndex(*doc);
  // A negative index means the document names no default scene; the first one is used then.
  platform::NodePtr root = platform::BuildGltfScene(*doc, sceneIndex < 0 ? 0 : sceneIndex, error);
  if (!root) {
    std::fprintf(stderr, "Error loading scene: %s\n", error.c_str());
    std::exit(1);
  }
  // The scale must be set before the world transforms are updated, because the mesh's world matrix
  // is read below and has to include it.
  platform::SetScale(*root, glm::vec3(kModelScale));
  platform::UpdateWorldTransforms(*root);
  // The mesh is expected exactly two levels down: the first child of the root's first child. A
  // model laid out otherwise stops the program here instead of drawing the wrong part.
  const platform::Node* top = platform::FirstChild(*root);
  const platform::Node* mesh = top != nullptr ? platform::FirstChild(*top) : nullptr;
  if (mesh == nullptr || !mesh->geometry || mesh->materials.empty()) {
    std::fprintf(stderr, "%s: no first mesh\n", kBodyModel);
    std::exit(1);
  }
  return {mesh->geometry, mesh->world, mesh->materials.front()->roughnessFactor};
}

// A label-like image: opaque strokes on a transparent background.
GLuint MakeQuadTexture(int width, int height) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      // Cells of 6 x 9 pixels, one in three opaque, shifted from row to row. In the top row x = 0
      // to 5 is ink, 6 to 17 is clear and 18 starts ink again; in the next row the ink starts at x
      // = 12.
      const bool ink = (x / 6 + y / 9) % 3 == 0;
      p[0] = p[1] = p[2] = 255;
      p[3] = ink ? 255 : 0;
    }
  }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // The default minifying filter expects mipmaps. Only level 0 is uploaded, so without this the
  // texture would be incomplete and sample as black.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               rgba.data());
  return texture;
}

// The three labels at their sizes and places in a 1280 x 720 window: title, subtitle, level.
struct Quad {
  GLuint texture;
  std::array<float, 4> rect;  // left, top, width, height in normalised device coordinates
};

// Takes pixels from the window's top left, y down, and makes the texture the same size as the
// quad. The title at 510, 290, sized 260 x 80, gets left -0.203, top 0.194, width 0.406 and height
// 0.222, so its right edge is at 0.203 and it is centred across the window.
Quad MakeQuad(int x, int y, int width, int height) {
  return {MakeQuadTexture(width, height),
          {2.0f * x / 1280.0f - 1.0f, 1.0f - 2.0f * y / 720.0f, 2.0f * width / 1280.0f,
           2.0f * height / 720.0f}};
}

}  // namespace

int main(int argc, char** argv) {
  // Parsed before the window opens, so bad arguments exit without one. The segment count comes
  // back between 3 and kPathTiles.
  const bench::MeterOptions options = bench::ParseMeterOptions(argc, argv, bench::kPathTiles);
  GLFWwindow* window = bench::OpenFloorWindow("Coilrun floor: scene");

  // Programs and their uniforms.
  const GLuint phong = Link(Compile(GL_VERTEX_SHADER, {kLitVertex}),
                            Compile(GL_FRAGMENT_SHADER, {kLightsBlock, kPhongFragment}));
  const GLuint pbr = Link(Compile(GL_VERTEX_SHADER, {kLitVertex}),
                          Compile(GL_FRAGMENT_SHADER, {kLightsBlock, kPbrFragment}));
  const GLuint lines =
      Link(Compile(GL_VERTEX_SHADER, {kLineVertex}), Compile(GL_FRAGMENT_SHADER, {kLineFragment}));
  const GLuint quads =
      Link(Compile(GL_VERTEX_SHADER, {kQuadVertex}), Compile(GL_FRAGMENT_SHADER, {kQuadFragment}));
  // Locations belong to one program: phong and pbr share a vertex shader, yet each has to be asked
  // separately.
  const GLint phongModel = glGetUniformLocation(phong, "uModel");
  const GLint phongViewProjection = glGetUniformLocation(phong, "uViewProjection");
  const GLint phongColor = glGetUniformLocation(phong, "uColor");
  const GLint pbrModel = glGetUniformLocation(pbr, "uModel");
  const GLint pbrViewProjection = glGetUniformLocation(pbr, "uViewProjection");
  const GLint pbrColor = glGetUniformLocation(pbr, "uColor");
  const GLint pbrRoughness = glGetUniformLocation(pbr, "uRoughness");
  const GLint linesViewProjection = glGetUniformLocation(lines, "uViewProjection");
  // uImage is never set: samplers start at texture unit 0, which is also the active unit that the
  // labels are bound to.
  const GLint quadRect = glGetUniformLocation(quads, "uRect");

  // Geometry: the same vertex data the game draws.
  const BodyModel body = LoadBody();
  const Mesh bodyMesh = Upload(*body.geometry);
  const Mesh plane = Upload(*platform::MakePlaneGeometry(16.0f, 8.0f, 16, 8));
  const Mesh sphere = Upload(*platform::MakeSphereGeometry(0.4f, 8, 8));
  const Mesh grid = Upload(*platform::MakeGridGeometry(20.0f, 1.0f));
  // Top left, top right, bottom left, bottom right: the order a four-vertex triangle strip needs
  // to cover the rectangle.
  const float corners[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  GLuint quadVao = 0, quadBuffer = 0;
  glGenVertexArrays(1, &quadVao);
  glBindVertexArray(quadVao);
  glGenBuffers(1, &quadBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, quadBuffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
  const std::array<Quad, 3> labels = {MakeQuad(510, 290, 260, 80), MakeQuad(465, 410, 350, 44),
                                      MakeQuad(16, 12, 20, 38)};

  // Transforms: overhead camera, the plane turned to face up, K bodies along the serpentine.
  const glm::mat4 projection =
      glm::perspective(glm::radians(60.0f), 1280.0f / 720.0f, 0.3f, 1000.0f);
  // Looking straight down, the usual y-up vector would be parallel to the view direction and give
  // no valid matrix. With -z as up, world -z points to the top of the screen.
  const glm::mat4 view = glm::lookAt(glm::vec3(0, 8, 0), glm::vec3(0, 0, 0), glm::vec3(0, 0, -1));
  const glm::mat4 viewProjection = projection * view;
  // The turn applies first and the shift second, so the plane drops 0.05 along world y. The turn
  // takes the plane's own +z to world +y.
  const glm::mat4 planeModel =
      glm::rotate(glm::translate(glm::mat4(1.0f), {0.0f, -0.05f, 0.0f}), -1.5707964f, {1, 0, 0});
  const glm::mat4 sphereModel = glm::translate(glm::mat4(1.0f), kFoodPosition);
  const bench::Serpentine path;
  const glm::vec3 bodyColors[3] = {
      {1.0f, 0.843f, 0.0f}, {0.855f, 0.647f, 0.125f}, {1.0f, 0.647f, 0.0f}};
  std::vector<glm::mat4> bodyModels;
  for (int i = 0; i < options.segments; ++i) {
    // The head sits at path index segments - 1 and the others trail behind it: with 3 segments, i
    // = 0, 1, 2 gives tiles 2, 1, 0. The index never falls below the path's start.
    const int at = bench::Serpentine::SegmentIndex(options.segments - 1, i);
    const glm::mat4 place = glm::translate(glm::mat4(1.0f), bench::TileCentre(path.tiles[at]));
    // Read from right to left: the model's own transform, the turn to its heading, then the move
    // to its tile. Turning after the move would swing the body around the world's origin.
    bodyModels.push_back(
        glm::rotate(place, bench::HeadingRadians(path.directionToNext[at]), {0, 1, 0}) *
        body.transform);
  }

  // Render state, set once.
  glClearColor(0.1f, 0.095f, 0.12f, 1.0f);
  glViewport(0, 0, 1280, 720);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  // Back faces are dropped before shading, so the normal flip in the lit shaders isn't reached
  // while this is on.
  glEnable(GL_CULL_FACE);
  glEnable(GL_MULTISAMPLE);
  // Takes effect only while GL_BLEND is enabled, which is around the labels.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  bench::FrameMeter meter(options);
  meter.Begin();
  // Tick comes second, so a window that is closing adds no further frame to the count.
  while (!glfwWindowShouldClose(window) && meter.Tick()) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    // glUniform calls write to the program in use, so each glUseProgram must precede its uniforms.
    // The sphere reuses the view and projection set for the plane.
    glUseProgram(phong);
    glUniformMatrix4fv(phongViewProjection, 1, GL_FALSE, glm::value_ptr(viewProjection));
    glUniformMatrix4fv(phongModel, 1, GL_FALSE, glm::value_ptr(planeModel));
    glUniform3f(phongColor, 0.180f, 0.545f, 0.341f);
    Draw(plane, GL_TRIANGLES);
    glUniformMatrix4fv(phongModel, 1, GL_FALSE, glm::value_ptr(sphereModel));
    glUniform3f(phongColor, 1.0f, 0.0f, 0.0f);
    Draw(sphere, GL_TRIANGLES);

    glUseProgram(pbr);
    glUniformMatrix4fv(pbrViewProjection, 1, GL_FALSE, glm::value_ptr(viewProjection));
    glUniform1f(pbrRoughness, body.roughness);
    // One draw call a body. With the plane, sphere, grid and three labels a frame makes K + 6
    // draws, 9 for the default 3 segments.
    for (size_t i = 0; i < bodyModels.size(); ++i) {
      glUniformMatrix4fv(pbrModel, 1, GL_FALSE, glm::value_ptr(bodyModels[i]));
      glUniform3fv(pbrColor, 1, glm::value_ptr(bodyColors[i % 3]));
      Draw(bodyMesh, GL_TRIANGLES);
    }

    // Drawn with the depth test still on, so bodies and food hide the lines behind them.
    glUseProgram(lines);
    glUniformMatrix4fv(linesViewProjection, 1, GL_FALSE, glm::value_ptr(viewProjection));
    Draw(grid, GL_LINES);

    // From here draw order alone decides what is on top, and the labels write no depth.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);  // the strip winds clockwise on screen
    glEnable(GL_BLEND);
    glUseProgram(quads);
    glBindVertexArray(quadVao);
    for (const Quad& quad : labels) {
      glBindTexture(GL_TEXTURE_2D, quad.texture);
      glUniform4fv(quadRect, 1, quad.rect.data());
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    // The next frame's plane and bodies rely on the state set before the loop, so all three
    // switches must be put back here.
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);

    glfwSwapBuffers(window);
    glfwPollEvents();
  }
  // Must come before the window closes: SampleCount asks the current context.
  meter.Print("floor_scene", options.segments, bench::SampleCount());
  bench::CloseFloorWindow(window);
  return 0;
}
