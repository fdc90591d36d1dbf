# Test-only tools from npm, installed into the build tree once; the product
# never loads them. QV_NPM_WEBGPU is the package folder of `webgpu` (Dawn for
# Node: Tint for WGSL, Dawn's Null and OpenGL back ends as references), or
# empty when npm could not install it (tests that need it then fail loudly).
set(QV_NPM_DIR ${PROJECT_BINARY_DIR}/npm)
set(QV_NPM_WEBGPU_VERSION 0.6.2)
function(qv_npm_webgpu)
  set(pkg ${QV_NPM_DIR}/node_modules/webgpu)
  if(NOT EXISTS ${pkg}/dist/linux-x64/dawn.node)
    find_program(QV_NPM npm)
    if(NOT QV_NPM)
      message(WARNING "npm not found: the WebGPU reference tests cannot run")
      set(QV_NPM_WEBGPU "" PARENT_SCOPE)
      return()
    endif()
    file(MAKE_DIRECTORY ${QV_NPM_DIR})
    # Its install script only concerns macOS.
    execute_process(COMMAND ${QV_NPM} install --no-audit --no-fund --ignore-scripts
                            --prefix ${QV_NPM_DIR} webgpu@${QV_NPM_WEBGPU_VERSION}
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR NOT EXISTS ${pkg}/dist/linux-x64/dawn.node)
      message(WARNING "npm install webgpu failed: ${err}")
      set(QV_NPM_WEBGPU "" PARENT_SCOPE)
      return()
    endif()
  endif()
  set(QV_NPM_WEBGPU ${pkg} PARENT_SCOPE)
endfunction()
