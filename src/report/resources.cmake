# The default report templates, built into the report library.
set(_kalvo_templates TahsilatFisi.frf HesapRap.frf HareketRap.frf CariListe.frf CariBARap.frf CariBADetay.frf
    ASGRap.frf KapatilanSatislar.frf DegisiklikGecmisi.frf)
set(_kalvo_template_files "")
foreach(_t ${_kalvo_templates})
  if(EXISTS ${PROJECT_SOURCE_DIR}/templates/${_t})
    list(APPEND _kalvo_template_files ${PROJECT_SOURCE_DIR}/templates/${_t})
  endif()
endforeach()
if(_kalvo_template_files)
  qt_add_resources(kalvo_report kalvo_templates PREFIX /kalvo/templates BASE ${PROJECT_SOURCE_DIR}/templates
    FILES ${_kalvo_template_files})
endif()
