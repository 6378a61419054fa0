# pelloran_gzip_docs(TARGET SOURCE_DIR OUTPUT_DIR "source|output" ...)
# Compresses each source of SOURCE_DIR into OUTPUT_DIR/output, without the time stamp so that
# rebuilding makes the same bytes; TARGET builds them all.
include_guard(GLOBAL)
function(pelloran_gzip_docs target source_dir output_dir)
    set(outputs)
    foreach(pair IN LISTS ARGN)
        string(REPLACE "|" ";" pair "${pair}")
        list(GET pair 0 source)
        list(GET pair 1 output)
        set(source ${source_dir}/${source})
        set(output ${output_dir}/${output})
        get_filename_component(directory ${output} DIRECTORY)
        add_custom_command(OUTPUT ${output}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${directory}
            COMMAND sh -c "gzip -9 -n -c \"$1\" >\"$2\"" sh ${source} ${output}
            DEPENDS ${source}
            VERBATIM)
        list(APPEND outputs ${output})
    endforeach()
    add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
