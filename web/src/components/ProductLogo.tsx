import forDarkBackgrounds from '../assets/logo-dark.png';
import forLightBackgrounds from '../assets/logo-light.png';
import { tr } from '../text/language';

// Each file is named for the background it stands on: its ink is the other
// colour.
export function ProductLogo({ className = 'product-logo' }: { className?: string }) {
  return (
    <>
      <img className={`${className} only-light`} src={forLightBackgrounds} alt={tr('app.brand')} />
      <img className={`${className} only-dark`} src={forDarkBackgrounds} alt={tr('app.brand')} />
    </>
  );
}
