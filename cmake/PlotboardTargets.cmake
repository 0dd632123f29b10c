# Compiler settings shared by every target of ours (not by generated QML code).
function(plotboard_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    target_compile_features(${target} PUBLIC cxx_std_20)
endfunction()

# Sanitizers apply to the whole build tree so that the core library, the tests and the app agree.
if(PLOTBOARD_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
