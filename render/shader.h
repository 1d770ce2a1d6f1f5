// The GLSL program of the main view: small wrappers that load, compile,
// attach, link and activate shaders and set uniforms. They work through the
// GL 2.0 shader functions of the context that is current when an object is
// made; made without a current context, every operation does nothing.
#pragma once

#include <QOpenGLFunctions_2_1>
#include <QString>

#include <string>
#include <string_view>
#include <vector>

// Why a shader or the program cannot draw, in both languages, naming the
// file; empty when it can.
struct shader_problem {
    std::string cn;
    std::string en;
    bool empty() const { return en.empty(); }
};

// A shader source is a few kilobytes; a larger file is not one, and the
// driver is not asked to compile it.
inline constexpr qint64 max_shader_source_bytes = 1024 * 1024;

// A shader source file as the view reads it: its bytes, or why it cannot
// be used (missing, unreadable, too large, empty, binary).
struct shader_source_file {
    std::string bytes;
    shader_problem problem;
};
shader_source_file read_shader_source(const QString& file);

class TShader {
public:
    virtual ~TShader() = default;

    virtual void Compile() = 0;
    virtual std::string Log() = 0;

    GLuint handle() const { return FShaderObject; }
    // The source as it reaches the driver: single-byte text in the system
    // code page.
    const std::string& text() const { return FShaderText; }
    const std::vector<std::string>& lines() const { return FShaderSource; }
    const std::string& file_name() const { return FFileName; }
    // True once Compile ran and the driver accepted the source.
    bool compiled() const { return FCompiled; }
    // Why the source could not be loaded or compiled; empty otherwise.
    const shader_problem& problem() const { return FProblem; }

protected:
    GLuint FShaderObject = 0;               // 0 until a source file was loaded
    std::vector<std::string> FShaderSource; // the file's lines
    std::string FShaderText;
    int FShaderLength = 0; // bytes of FShaderText
    std::string FFileName;
    bool FCompiled = false;
    shader_problem FProblem;
};

class TProgram {
public:
    virtual ~TProgram() = default;

    virtual void Attach(TShader* shader) = 0;
    virtual void Detach(TShader* shader) = 0;
    virtual void Link() = 0;
    virtual void Enable() = 0;
    virtual void Disable() = 0;
    virtual std::string Log() = 0;
    virtual void SetI(std::string_view aname, GLint v) = 0;
    virtual void SetF(std::string_view aname, GLfloat v) = 0;
    virtual void Set2I(std::string_view aname, GLint v0, GLint v1) = 0;
    virtual void Set2F(std::string_view aname, GLfloat v0, GLfloat v1) = 0;
    virtual void Set3I(std::string_view aname, GLint v0, GLint v1, GLint v2) = 0;
    virtual void Set3F(std::string_view aname, GLfloat v0, GLfloat v1, GLfloat v2) = 0;
    virtual void Set4I(std::string_view aname, GLint v0, GLint v1, GLint v2, GLint v3) = 0;
    virtual void Set4F(std::string_view aname, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3) = 0;
    virtual void Set3Iv(std::string_view aname, const GLint* v) = 0;
    virtual void Set3Fv(std::string_view aname, const GLfloat* v) = 0;
    // One 4 x 4 matrix, handed over transposed (rows first).
    virtual void SetMatrix(std::string_view aname, const GLfloat* m) = 0;

    GLuint handle() const { return FProgramObject; }
    const std::vector<TShader*>& shaders() const { return FShaders; }
    int shader_count() const { return FNumShaders; }
    // True once Link ran and the driver accepted the program.
    bool linked() const { return FLinked; }
    // Why the program did not link; empty otherwise.
    const shader_problem& problem() const { return FProblem; }

protected:
    GLuint FProgramObject = 0;
    std::vector<TShader*> FShaders; // attached shaders, not owned
    int FNumShaders = 0;
    bool FLinked = false;
    shader_problem FProblem;
};

class TGLSLShader : public TShader {
public:
    TGLSLShader();
    TGLSLShader(const std::string& aname, GLenum atype);

    // A missing file leaves the handle 0 and changes nothing else; so does
    // one that cannot be a source (too large, empty, binary), but each is
    // noted in problem().
    void LoadFromFile(const std::string& aname, GLenum atype);
    // Compiles; a source the driver refuses is reported to the log with its
    // file name, since the user may be editing it.
    void Compile() override;
    std::string Log() override;

private:
    QOpenGLFunctions_2_1* f_ = nullptr;
};

class TGLSLProgram : public TProgram {
public:
    TGLSLProgram();
    ~TGLSLProgram() override;
    TGLSLProgram(const TGLSLProgram&) = delete;
    TGLSLProgram& operator=(const TGLSLProgram&) = delete;

    // Compiles the shader, attaches it and flags the shader object for
    // deletion: it lives as long as it stays attached.
    void Attach(TShader* shader) override;
    void Detach(TShader* shader) override;
    // Links; a failure is reported to the log with the shaders' file names.
    void Link() override;
    void Enable() override;
    void Disable() override;
    std::string Log() override;

    // Forgets the GL object without deleting it, for when its context is
    // already gone.
    void abandon() { FProgramObject = 0; FLinked = false; }

    // Takes effect at the next Link.
    void AttribLocation(std::string_view aname, GLuint index);
    GLint GetAttribLocation(std::string_view aname);

    // Every setter enables the program and looks the name up afresh.
    void SetI(std::string_view aname, GLint v) override;
    void SetF(std::string_view aname, GLfloat v) override;
    void Set2I(std::string_view aname, GLint v0, GLint v1) override;
    void Set2F(std::string_view aname, GLfloat v0, GLfloat v1) override;
    void Set3I(std::string_view aname, GLint v0, GLint v1, GLint v2) override;
    void Set3F(std::string_view aname, GLfloat v0, GLfloat v1, GLfloat v2) override;
    void Set4I(std::string_view aname, GLint v0, GLint v1, GLint v2, GLint v3) override;
    void Set4F(std::string_view aname, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3) override;
    void Set3Iv(std::string_view aname, const GLint* v) override;
    void Set3Fv(std::string_view aname, const GLfloat* v) override;
    void SetMatrix(std::string_view aname, const GLfloat* m) override;

private:
    GLint uniform(std::string_view aname);

    QOpenGLFunctions_2_1* f_ = nullptr;
};

// The one program of the application and its two shaders. The viewport
// makes them when its context is created and clears them when it releases
// them.
extern TGLSLShader* glslsimplevert;
extern TGLSLShader* glslsimplefrag;
extern TGLSLProgram* glslsimpleprog;

// Splits text into lines as a text-file reader does: CR LF, LF and CR each
// end a line, and a last line without an ending still counts.
std::vector<std::string> split_text_lines(std::string_view text);
// The source text handed to the driver: the lines of a UTF-8 file (a byte
// order mark dropped), each ended with "\n", converted to the system code
// page. Line-break style and a missing final break make no difference.
std::string shader_source_text(std::string_view file_bytes);

// The functions of the current context, or null when there is none or it
// cannot offer OpenGL 2.1.
QOpenGLFunctions_2_1* current_gl_functions();
